#include "state/StateBuilder.h"

#include <malloc.h>

#include <map>
#include <string>

#include "exceptions/AssassinSQLException.h"
#include "exceptions/StateBuilderException.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/StateChange.h"
#include "records/kinds/Death.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/PseudonymLoss.h"
#include "records/kinds/Resurrection.h"
#include "state/AssassinState.h"
#include "store/DatabaseBackend.h"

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

std::function<void()> StateBuilder::midBuildForTests;

void StateBuilder::returnLargeBlocks() {
  static const bool set = mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0;
  (void)set;
}

StateMap StateBuilder::buildStateAtTime(int64_t time) {
  lastRead.reset();
  try {
    StateMap states;
    std::shared_ptr<const StateChangeSnapshot> read;
    // One snapshot for the whole build: its reads see another run's commit whole
    // or not at all, and they hold up no writer.
    DatabaseBackend::readSnapshot([&] {
      states = startingStates();
      if (midBuildForTests) midBuildForTests();
      Pseudonym::preCache();
      // Every latest value below comes from this one read of the changes.
      read = std::make_shared<const StateChangeSnapshot>(StateChange::getAllStored());

      for (StateChange* change : read->getPseudonymsAtTime(time)) {
        if (AssassinState* state = stateOf(states, change)) replay(state, change);
      }

      // Alive: the latest death against the latest resurrection; a resurrection at
      // the very time of the death wins.
      const std::string vanilla = "vanilla", killedBy = "killed-by", resurrected = "resurrected";
      std::map<Assassin*, int64_t, ById> backAt;
      for (const auto& r : read->latestValues(time, &vanilla, &resurrected)) {
        backAt[r.change->getAssassin()] = r.time;
      }
      for (const auto& d : read->latestValues(time, &vanilla, &killedBy)) {
        AssassinState* state = stateOf(states, d.change);
        if (!state) continue;
        auto r = backAt.find(d.change->getAssassin());
        state->setAlive(r != backAt.end() && r->second >= d.time);
      }

      for (const auto& latest : read->latestValues(time)) {
        StateChange* change = latest.change;
        if (isKind(change, PseudonymGain::CLASS_NAME) ||
            isKind(change, PseudonymLoss::CLASS_NAME) || isKind(change, Death::CLASS_NAME) ||
            isKind(change, Resurrection::CLASS_NAME)) {
          continue;
        }
        AssassinState* state = stateOf(states, change);
        if (!state) continue;
        state->setProperty(change->getPluginName(), change->getFieldName(), change->getValue());
      }
    });
    lastRead = std::move(read);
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
