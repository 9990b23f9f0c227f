/*
 * Builds states for this builder's assassins only: each gets a fresh state, then its changes
 * active at time are replayed in the order returned. Database errors become StateBuilderException.
 */
#include "LightweightStateBuilder.h"

#include "AssassinState.h"
#include "StateBuilder.h"
#include "StateChange.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/StateBuilderException.h"

namespace oxmere {

StateMap LightweightStateBuilder::generateState() {
  try {
    StateMap states;
    for (Assassin* assassin : assassins) {
      auto* state = new AssassinState(assassin);
      states[assassin] = state;
      for (StateChange* change : StateChange::getActiveByAssassin(assassin, time)) {
        StateBuilder::replay(state, change);
      }
    }
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  }
}

}  // namespace oxmere
