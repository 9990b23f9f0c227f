/*
 * Pairs each assassin's view with its state's view and leaves the state map untouched.
 */
#include "state/StateMap.h"

namespace oxmere {

ViewMap viewerifyStateMap(const StateMap& states) {
  ViewMap out;
  for (auto& [assassin, state] : states) {
    out.emplace(AssassinViewer(assassin), AssassinStateViewer(state));
  }
  return out;
}

}  // namespace oxmere
