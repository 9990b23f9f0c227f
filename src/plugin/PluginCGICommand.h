// Base of the plugins' web commands: hands on the request object and the
// parameters with every record turned into its read-only view. The plugin map
// and the acting time are not passed on; a command that needs the time asks its
// plugin's connector.
#pragma once

#include <functional>
#include <string>
#include <utility>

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

// The web twin of PluginCallCommand: a titled command that makes one call, usually
// to a member of the plugin, which must outlive it:
//   {"update-stats", new PluginCallCGICommand("Update Stats", "...", false,
//       [this](brackle::cgi::CGI& c, const ParamMap& p) { CGIupdateStats(c, p); })}
class PluginCallCGICommand : public PluginCGICommand {
 public:
  using Call = std::function<void(brackle::cgi::CGI&, const ParamMap&)>;
  PluginCallCGICommand(std::string name, std::string description, bool isPublic, Call call)
      : name(std::move(name)),
        description(std::move(description)),
        everyone(isPublic),
        call(std::move(call)) {}
  void pluginCommand(brackle::cgi::CGI& request, const ParamMap& params) override {
    call(request, params);
  }
  std::string getName() override { return name; }
  std::string getDescription() override { return description; }
  bool isPublic() override { return everyone; }

 private:
  std::string name;
  std::string description;
  bool everyone;
  Call call;
};

}  // namespace oxmere
