// The console's dump-state: every assassin's state at the acting time, one line
// per plugin field and one per pseudonym, on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class DumpStateCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override;

  // The body; reads the acting time through Tools::getNowTime.
  static void dumpState(const PluginMap& plugins, const ParamMap& params);
};

}  // namespace oxmere
