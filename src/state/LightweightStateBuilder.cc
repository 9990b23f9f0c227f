/*
 * Builds states only for the registered assassins, replaying each one's active changes up to the
 * builder's time through StateBuilder::replay.
 */
#include "state/LightweightStateBuilder.h"

#include "exceptions/AssassinSQLException.h"
#include "exceptions/StateBuilderException.h"
#include "records/StateChange.h"
#include "state/AssassinState.h"
#include "state/StateBuilder.h"

namespace oxmere {

StateMap LightweightStateBuilder::generateState() {
  try {
    StateMap states;
    for (Assassin* assassin : assassins) {
      auto* state = new AssassinState(assassin);
      // A repeated assassin gets a new state in the same map entry.
      states[assassin] = state;
      for (StateChange* change : StateChange::getActiveByAssassin(assassin, time)) {
        StateBuilder::replay(state, change);
      }
    }
    return states;
  } catch (const AssassinSQLException& e) {
    // Storage failures are rethrown as the builder's own exception.
    throw StateBuilderException(e);
  }
}

}  // namespace oxmere
