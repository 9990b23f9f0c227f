/*
 * Turns stored state changes into a map from assassin to AssassinState in three ways: a full build
 * at one time that reads each kind of change in bulk, a replay of the changes between two times
 * onto an existing map, and a news run that replays event by event and hands snapshots of each
 * visible event's participants to a NewsCreator. replay applies one change, choosing what to do by
 * its class name. Database errors surface as StateBuilderException; the news run also wraps time
 * and I/O errors.
 */
#include "StateBuilder.h"

#include <map>
#include <string>

#include "Assassin.h"
#include "AssassinState.h"
#include "Death.h"
#include "Event.h"
#include "NewsCreator.h"
#include "Player.h"
#include "Pseudonym.h"
#include "PseudonymGain.h"
#include "PseudonymLoss.h"
#include "Resurrection.h"
#include "StateChange.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/IOException.h"
#include "exceptions/StateBuilderException.h"
#include "exceptions/TimeParseException.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// Every stored assassin in its starting state, players and assassins loaded and
// linked in three queries.
StateMap startingStates() {
  Player::getAllPlayers();
  std::vector<Assassin*> assassins = Assassin::getAllAssassins();
  Player::associatePlayersWithAssassins();
  StateMap states;
  for (Assassin* a : assassins) states.emplace(a, new AssassinState(a));
  return states;
}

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
    // The alive field comes from the kind of change, not its value; a Resurrection's value is
    // empty.
    state->setProperty(change->getPluginName(), "alive", std::string("false"));
  } else if (isKind(change, Resurrection::CLASS_NAME)) {
    state->setProperty(change->getPluginName(), "alive", std::string("true"));
  } else {
    // Any other kind sets the field it names, so a later change to the same field overwrites an
    // earlier one.
    state->setProperty(change->getPluginName(), change->getFieldName(), change->getValue());
  }
}

void StateBuilder::replay(StateMap& states, StateChange* change) {
  Assassin* assassin = change->getAssassin();
  auto it = states.find(assassin);
  // Unlike the full build, an assassin with no state gets a fresh one here, so the incremental and
  // news replays drop no change.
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
    // Per assassin, the event time of the resurrection current at time; a change without an event
    // counts as 0.
    for (StateChange* r : StateChange::getEveryonesFieldValueAtTime("vanilla", "resurrected", time)) {
      resurrected[r->getAssassin()] = eventTimeOf(r);
    }
    for (StateChange* d : StateChange::getEveryonesFieldValueAtTime("vanilla", "killed-by", time)) {
      AssassinState* state = stateOf(states, d);
      if (!state) continue;
      auto r = resurrected.find(d->getAssassin());
      // Killed at 5000 and resurrected at 5000 leaves the assassin alive; resurrected at 4000 or
      // never leaves them dead. An assassin with no killed-by change keeps its starting state.
      bool alive = r != resurrected.end() && r->second >= eventTimeOf(d);
      state->setAlive(alive);
    }

    // Death and Resurrection are left to the alive rule above, and pseudonym changes were replayed
    // already.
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
    // Replays onto the caller's map and returns that same map, adding states for assassins not yet
    // in it.
    for (StateChange* change : StateChange::getActiveBetweenTimes(after, upTo)) {
      replay(states, change);
    }
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  }
}

StateMap StateBuilder::doNews(int64_t time) {
  try {
    StateMap states = startingStates();

    auto creator = std::make_shared<NewsCreator>(
        Config::getConfig("vanilla", "path-to-pages").value_or(""), plugins);

    std::vector<Event*> events = Event::getEventsInTime(0, time);
    // Subclass data for the same span, 0 to time, is cached before the loop reads each event's
    // changes.
    Event::preCacheSubClasses(0, time);
    for (Event* event : events) {
      // Inactive events are skipped whole; invisible ones still change state but add nothing to
      // the news.
      if (!event->isActive()) continue;
      for (StateChange* change : event->getStateChanges()) {
        if (change->getAssassin()) replay(states, change);
      }
      if (!event->isVisible()) continue;
      Snapshot snapshot;
      for (const auto& [n, assassin] : event->getParticipants()) {
        auto it = states.find(assassin);
        // The clone holds the state as it stands after this event, so later events don't alter the
        // snapshot; a participant with no state gets nullptr.
        snapshot[assassin] = it == states.end() ? nullptr : it->second->deepClone();
      }
      creator->addEvent(event, snapshot);
    }
    // The creator and its pages are kept only once generate returns, so a failed run leaves
    // lastNews and newspages as they were.
    creator->generate();
    lastNews = creator;
    newspages = creator->getPages();
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  } catch (const TimeParseException& e) {
    throw StateBuilderException(e);
  } catch (const IOException& e) {
    throw StateBuilderException(e);
  }
}

}  // namespace oxmere
