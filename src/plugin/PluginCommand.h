// Base of the plugins' console commands: hands only the parameter map on. A plugin
// command that needs the acting time asks its plugin's connector.
#pragma once

#include "plugin/Command.h"

namespace oxmere {

class PluginCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) final {
    pluginCommand(params);
  }
  virtual void pluginCommand(const ParamMap& params) = 0;
};

}  // namespace oxmere
