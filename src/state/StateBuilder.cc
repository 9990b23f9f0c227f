#include "state/StateBuilder.h"

#include <map>
#include <string>

#include "exceptions/AssassinSQLException.h"
#include "exceptions/StateBuilderException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/StateChange.h"
#include "records/kinds/Death.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/PseudonymLoss.h"
#include "records/kinds/Resurrection.h"
#include "state/AssassinState.h"

namespace oxmere {

// Every stored assassin in its starting state, players and assassins loaded and
// linked in three queries.
StateMap StateBuilder::startingStates() {
  Player::getAllPlayers();
  std::vector<Assassin*> assassins = Assassin::getAllAssassins();
  Player::associatePlayersWithAssassins();
  StateMap states;
  for (Assassin* a : assassins) states.emplace(a, new AssassinState(a));
  return states;
}

namespace {

bool isKind(StateChange* change, const char* className) {
  return change->getClassName() == className;
}

// The state of the change's assassin, or nullptr when the full build has none:
// a change whose assassin has no stored row describes nobody who is in the game.
AssassinState* stateOf(StateMap& states, StateChange* change) {
  auto it = states.find(change->getAssassin());
  return it == states.end() ? nullptr : it->second;
}

int64_t eventTimeOf(StateChange* change) {
  Event* event = change->getEvent();
  return event ? event->getEventTime() : 0;
}

}  // namespace

void StateBuilder::replay(AssassinState* state, StateChange* change) {
  if (isKind(change, PseudonymGain::CLASS_NAME) || isKind(change, PseudonymLoss::CLASS_NAME)) {
    auto* pseudonym = dynamic_cast<Pseudonym*>(change->getEntity());
    if (!pseudonym) return;  // a damaged row: nothing to add or remove
    if (isKind(change, PseudonymGain::CLASS_NAME)) {
      state->addPseudonym(pseudonym);
    } else {
      state->removePseudonym(pseudonym);
    }
  } else if (isKind(change, Death::CLASS_NAME)) {
    state->setProperty(change->getPluginName(), "alive", std::string("false"));
  } else if (isKind(change, Resurrection::CLASS_NAME)) {
    state->setProperty(change->getPluginName(), "alive", std::string("true"));
  } else {
    state->setProperty(change->getPluginName(), change->getFieldName(), change->getValue());
  }
}

void StateBuilder::replay(StateMap& states, StateChange* change) {
  Assassin* assassin = change->getAssassin();
  auto it = states.find(assassin);
  if (it == states.end()) it = states.emplace(assassin, new AssassinState(assassin)).first;
  replay(it->second, change);
}

StateMap StateBuilder::buildStateAtTime(int64_t time) {
  try {
    StateMap states = startingStates();

    Pseudonym::preCache();
    // Every event row at once, before the changes make stubs of them: the alive
    // rule below reads the time of each latest death and resurrection, one
    // query per event otherwise.
    Event::getAllEvents();
    StateChange::preCache();

    for (StateChange* change : StateChange::getPseudonymsAtTime(time)) {
      if (AssassinState* state = stateOf(states, change)) replay(state, change);
    }

    // Alive: the latest death against the latest resurrection; a resurrection at
    // the very time of the death wins.
    std::map<Assassin*, int64_t, ById> resurrected;
    for (StateChange* r :
         StateChange::getEveryonesFieldValueAtTime("vanilla", "resurrected", time)) {
      resurrected[r->getAssassin()] = eventTimeOf(r);
    }
    for (StateChange* d : StateChange::getEveryonesFieldValueAtTime("vanilla", "killed-by", time)) {
      AssassinState* state = stateOf(states, d);
      if (!state) continue;
      auto r = resurrected.find(d->getAssassin());
      bool alive = r != resurrected.end() && r->second >= eventTimeOf(d);
      state->setAlive(alive);
    }

    for (StateChange* change : StateChange::getFieldValuesAtTime(time)) {
      if (isKind(change, PseudonymGain::CLASS_NAME) || isKind(change, PseudonymLoss::CLASS_NAME) ||
          isKind(change, Death::CLASS_NAME) || isKind(change, Resurrection::CLASS_NAME)) {
        continue;
      }
      AssassinState* state = stateOf(states, change);
      if (!state) continue;
      state->setProperty(change->getPluginName(), change->getFieldName(), change->getValue());
    }
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  }
}

StateMap& StateBuilder::reBuildStateAtTime(int64_t after, StateMap& states, int64_t upTo) {
  try {
    for (StateChange* change : StateChange::getActiveBetweenTimes(after, upTo)) {
      replay(states, change);
    }
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  }
}

}  // namespace oxmere
