// The console's dump-killtree: every death up to the acting time as an edge from
// killer to victim in a dot-language graph on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class DumpKillTreeCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override;

  static void dumpKillTree(const PluginMap& plugins, const ParamMap& params);
};

}  // namespace oxmere
