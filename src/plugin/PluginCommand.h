// Base of the plugins' console commands: hands only the parameter map on. A plugin
// command that needs the acting time asks its plugin's connector.
#pragma once

#include <functional>
#include <utility>

#include "plugin/Command.h"

namespace oxmere {

class PluginCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) final {
    pluginCommand(params);
  }
  virtual void pluginCommand(const ParamMap& params) = 0;
};

// The one adapter a plugin's getCommands needs: a command that makes one call,
// usually to a member of the plugin, which must outlive it (plugins live until
// the process ends):
//   {"print-police", new PluginCallCommand([this](const ParamMap&) { printPolice(); })}
class PluginCallCommand : public PluginCommand {
 public:
  using Call = std::function<void(const ParamMap&)>;
  explicit PluginCallCommand(Call call) : call(std::move(call)) {}
  void pluginCommand(const ParamMap& params) override { call(params); }

 private:
  Call call;
};

}  // namespace oxmere
