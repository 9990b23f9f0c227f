// A web command, built-in or a plugin's: run once per request with the request
// object (it writes its page through it), the plugin map, the parameter map and
// the acting time. The command table's dispatcher checks isPublic before running
// it, so a command never re-checks who is logged in. Commands live until the
// process ends.
#pragma once

#include <cstdint>
#include <string>

#include "cgi/CGI.h"
#include "plugin/Command.h"
#include "plugin/PluginMap.h"

namespace oxmere {

class CGICommand {
 public:
  virtual ~CGICommand() = default;

  virtual void command(brackle::cgi::CGI& request, const PluginMap& plugins, const ParamMap& params,
                       int64_t time) = 0;
  // The title shown in the command list and the page head.
  virtual std::string getName() = 0;
  // One line beside the title in the command list.
  virtual std::string getDescription() = 0;
  // True: any logged-in user may run it; false: the root user only.
  virtual bool isPublic() = 0;
};

}  // namespace oxmere
