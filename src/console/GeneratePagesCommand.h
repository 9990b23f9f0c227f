// The console's generate-pages: the news run (news, updates and headlines pages),
// then one list page per "template-" setting, each rendered with "xsl-file".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class GeneratePagesCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override;

  static void generatePages(const PluginMap& plugins, const ParamMap& params);
};

}  // namespace oxmere
