// Base of the plugins' web commands: hands on the request object and the
// parameters with every record turned into its read-only view. The plugin map
// and the acting time are not passed on; a command that needs the time asks its
// plugin's connector.
#pragma once

#include "plugin/CGICommand.h"
#include "plugin/WebRequestState.h"

namespace oxmere {

class PluginCGICommand : public CGICommand {
 public:
  void command(brackle::cgi::CGI& request, const PluginMap& plugins, const ParamMap& params,
               int64_t time) final {
    pluginCommand(request, WebRequestState::viewerifyParamMap(params));
  }
  virtual void pluginCommand(brackle::cgi::CGI& request, const ParamMap& params) = 0;
};

}  // namespace oxmere
