// The console's update-state: lets every plugin look at the whole state and ask
// the umpire questions, round after round until it has none. Each plugin's
// changes go on an active, invisible event of their own, committed after every
// round; an event that carries nothing is deleted again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class UpdateStateCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override;

  static void updateState(const PluginMap& plugins, const ParamMap& params);
};

}  // namespace oxmere
