/*
 * Rebuilds the target graph on demand by replaying the stored changes, then uses it for
 * update-state questions, mail and a dot dump. replay starts from the assassins in use, drops
 * death victims, re-adds resurrected assassins and applies this plugin's entarget/detarget links
 * in the order they were read. updateState runs as an asking call, which reseeds the shared
 * generator, reallocates and turns each proposed link into a question, and as an answering call,
 * which stores the chosen links with hasnewtargets markers. playerNeedsEmail consumes those
 * markers. Between beginMailRun and endMailRun, the markers and the replay are computed once and
 * cached.
 */
#include "rules/tuttifrutti/TargettingPlugin.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

#include "base/Intern.h"
#include "base/Tools.h"
#include "plugin/OptionQuestion.h"
#include "plugin/PluginSettings.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/StateChange.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/Resurrection.h"

namespace oxmere::tuttifrutti {

namespace {

const char* const kPlugin = "tuttifrutti";

// The property is always read under the literal name, whatever the plugin's configured name.
bool inUse(const AssassinStateViewer& s) { return s.getBoolProperty(kPlugin, "in use"); }

// The assassin a "tuttifrutti" link change points at; nullopt for anything else.
std::optional<AssassinViewer> linkTarget(StateChange* change) {
  // A link change carries its target as its entity; any entity that is not an Assassin yields
  // nullopt.
  auto* target = dynamic_cast<Assassin*>(change->getEntity());
  if (!target) return std::nullopt;
  return AssassinViewer(target);
}

// Only someone taking part, and only once: a second entry would give the assassin
// two places in the graph, two rows of draws and targets proposed twice.
void bringBack(TFAlgorithm& algorithm, const ViewMap& states, const AssassinViewer& back) {
  auto it = states.find(back);
  // Assassins without a state or not in use are ignored.
  if (it == states.end() || !inUse(it->second)) return;
  if (!algorithm.getStructure().isInvolved(back)) algorithm.addAssassin(back);
}

}  // namespace

std::unique_ptr<TFAlgorithm> TargettingPlugin::buildState(const ViewMap& states,
                                                          std::vector<StateChange*>* changes) {
  std::vector<StateChange*> read = StateChange::getProcessedAtTime(false, vanilla->getNowTime());
  std::unique_ptr<TFAlgorithm> algorithm = replay(states, read);
  // The list is moved out only after replay has finished reading it by reference.
  if (changes) *changes = std::move(read);
  return algorithm;
}

std::unique_ptr<TFAlgorithm> TargettingPlugin::replay(const ViewMap& states,
                                                      const std::vector<StateChange*>& read) {
  auto algorithm = std::make_unique<TFAlgorithm>(this, states);
  // The starting set depends only on "in use", not on any stored link.
  for (const auto& [assassin, state] : states)
    if (inUse(state)) algorithm->addAssassin(assassin);
  // The replay visits every change of the game: kinds are told by their exact
  // type and names by their shared copies, each a comparison of two pointers.
  static const std::string* const plugin = intern(kPlugin);
  // Each intern call runs once per process because of the static initialisation, so later
  // comparisons are plain pointer checks.
  static const std::string* const entarget = intern("entarget");
  static const std::string* const detarget = intern("detarget");
  for (StateChange* change : read) {
    // typeid matches the exact dynamic type, so subclasses of Death or Resurrection fall through
    // to the next branch.
    const std::type_info& kind = typeid(*change);
    if (kind == typeid(Death)) {
      algorithm->removeAssassin(static_cast<Death*>(change)->getVictim());
    } else if (kind == typeid(Resurrection)) {
      bringBack(*algorithm, states, change->getAssassinViewer());
    } else if (kind == typeid(PluginStateChange) && change->getPluginNamePointer() == plugin) {
      const std::string* field = change->getFieldNamePointer();
      // This plugin's other fields, such as seed, in use and hasnewtargets, are skipped here.
      if (field != entarget && field != detarget) continue;
      auto target = linkTarget(change);
      if (!target) continue;
      if (field == entarget)
        algorithm->giveTarget(change->getAssassinViewer(), *target);
      else
        algorithm->takeTarget(change->getAssassinViewer(), *target);
    }
  }
  return algorithm;
}

std::optional<QuestionList> TargettingPlugin::updateState(const ViewMap& states,
                                                          const QuestionList& answers,
                                                          const EventViewer& event) {
  std::vector<OptionQuestion::Option> candidates;
  std::vector<AssassinViewer> candidateViews;
  // Living candidates are listed first, then dead ones. candidateViews mirrors candidates index
  // for index, and the default index chosen further down relies on that.
  for (bool alive : {true, false})
    for (const auto& [assassin, state] : states)
      if (inUse(state) && state.isAlive() == alive) {
        candidates.push_back(std::make_shared<AssassinViewer>(assassin));
        candidateViews.push_back(assassin);
      }

  // Non-empty answers mean this is the answering call.
  if (!answers.empty()) {
    // Each question carries its own candidate list, so the chosen record is read
    // from the list the umpire was shown. A position outside it (the default is -1
    // when the proposed target was no candidate) stores nothing.
    for (const auto& answer : answers) {
      auto question = std::dynamic_pointer_cast<OptionQuestion>(answer);
      if (!question) continue;
      auto hunter = std::dynamic_pointer_cast<AssassinViewer>(question->getHidden());
      if (!hunter) continue;
      int index = question->getAnswerIndex();
      const auto& options = question->getOptions();
      if (index < 0 || index >= static_cast<int>(options.size())) continue;
      CanonicalEntity* chosen = nullptr;
      // An option holds either a viewer or a raw record; both resolve to the record that is
      // stored.
      if (auto* view = std::get_if<std::shared_ptr<CanonicalViewer>>(&options[index]))
        chosen = (*view)->getRecord();
      else if (auto* record = std::get_if<CanonicalEntity*>(&options[index]))
        chosen = *record;
      if (!chosen) continue;
      // The link is stored together with an empty-text marker, which playerNeedsEmail later finds
      // and removes.
      vanilla->addStateChange(event, new PluginStateChange(*hunter, this, "entarget", chosen));
      vanilla->addStateChange(event,
                              new PluginStateChange(*hunter, this, "hasnewtargets", std::string()));
    }
    // nullopt ends the questioning for this event.
    return std::nullopt;
  }

  // Asked again about the same stored state with the same seed, the draws and so
  // the proposals come out the same.
  const int64_t seed = givenSeed ? *givenSeed : TFAlgorithm::generator().nextLong();
  // A handed-back seed is used once; the next asking call draws a new one.
  givenSeed.reset();
  lastSeed = seed;
  // The reseed comes before any reallocation, so the same seed over the same stored state gives
  // the same proposals.
  TFAlgorithm::generator().setSeed(seed);

  std::vector<StateChange*> read;
  std::unique_ptr<TFAlgorithm> algorithm = buildState(states, &read);
  std::vector<AssassinViewer> deaths, resurrections;
  // Only the first match is removed, so repeated events cancel one at a time.
  auto drop = [](std::vector<AssassinViewer>& list, const AssassinViewer& a) {
    auto it = std::find(list.begin(), list.end(), a);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  // Deaths and resurrections cancel in read order. Death, resurrection, death leaves deaths = [v]:
  // the first death is added, the resurrection removes it, and the second death adds v again.
  for (StateChange* change : read) {
    if (auto* death = dynamic_cast<Death*>(change)) {
      AssassinViewer victim = death->getVictim();
      if (!drop(resurrections, victim)) deaths.push_back(victim);
    } else if (dynamic_cast<Resurrection*>(change)) {
      AssassinViewer back = change->getAssassinViewer();
      if (!drop(deaths, back)) resurrections.push_back(back);
    }
  }
  std::vector<PluginStateChange*> changes;
  auto append = [&changes](std::vector<PluginStateChange*> more) {
    changes.insert(changes.end(), more.begin(), more.end());
  };
  // Without resurrections, each death gets its own pass and then one final pass follows; otherwise
  // a single pass covers everything. The number of passes changes which draws are used.
  if (resurrections.empty()) {
    for (const AssassinViewer& v : deaths) {
      algorithm->removeAssassin(v);
      append(algorithm->reallocateTargets());
    }
    append(algorithm->reallocateTargets());
  } else {
    for (const AssassinViewer& v : deaths) algorithm->removeAssassin(v);
    for (const AssassinViewer& v : resurrections) bringBack(*algorithm, states, v);
    append(algorithm->reallocateTargets());
  }

  QuestionList questions;
  for (PluginStateChange* change : changes) {
    // Dropped links are attached at once; proposed links are only turned into questions.
    if (change->getFieldName() != "entarget") {
      vanilla->addStateChange(event, change);
      continue;
    }
    AssassinViewer hunter = change->getAssassinViewer();
    auto target = linkTarget(change);
    // -1 when the proposed target is not a candidate; the answering call then stores nothing for
    // that question.
    int def = -1;
    if (target) {
      auto it = std::find(candidateViews.begin(), candidateViews.end(), *target);
      if (it != candidateViews.end()) def = static_cast<int>(it - candidateViews.begin());
    }
    auto question = std::make_shared<OptionQuestion>(
        "Assign as target for " + hunter.getPlayerName(), candidates, def);
    // The hunter travels with the question and is read back as the hidden value in the answering
    // call.
    question->setHiddenView(hunter);
    questions.push_back(question);
  }
  // No proposed links means no questions, so asking ends here.
  if (questions.empty()) return std::nullopt;
  return questions;
}

bool TargettingPlugin::playerNeedsEmail(const AssassinStateViewer& state) {
  AssassinViewer me = state.getAssassin();
  std::vector<StateChange*> mine;
  if (mailRun) {
    // Within a run, markers are grouped by assassin only once, from the snapshot when one was
    // given and otherwise from the global query.
    if (!mailRun->markers) {
      auto& byAssassin = mailRun->markers.emplace();
      const int64_t now = vanilla->getNowTime();
      for (StateChange* marker : mailRun->read
                                     ? mailRun->read->getByFieldAtTime("hasnewtargets", now)
                                     : StateChange::getByFieldAtTime("hasnewtargets", now)) {
        byAssassin[marker->getAssassinViewer()].push_back(marker);
      }
    }
    auto it = mailRun->markers->find(me);
    if (it != mailRun->markers->end()) mine = it->second;
  } else {
    for (StateChange* marker :
         StateChange::getByFieldAtTime("hasnewtargets", vanilla->getNowTime())) {
      if (marker->getAssassinViewer() == me) mine.push_back(marker);
    }
  }
  for (StateChange* marker : mine) {
    // Removing the markers makes the next check for this assassin false; a marker without an event
    // stays where it is.
    if (auto event = marker->getEventViewer()) vanilla->removeStateChange(*event, marker);
  }
  return !mine.empty();
}

std::optional<std::string> TargettingPlugin::generateEmail(const AssassinStateViewer& state,
                                                           const ViewMap& states) {
  if (!inUse(state)) return std::nullopt;
  std::unique_ptr<TFAlgorithm> own;
  const TFAlgorithm* algorithm;
  // The cached replay is used only when these are the very views the run began with, compared by
  // address.
  if (mailRun && mailRun->states == &states) {
    if (!mailRun->replay) {
      mailRun->replay =
          mailRun->read
              ? replay(states, mailRun->read->getProcessedAtTime(false, vanilla->getNowTime()))
              : buildState(states);
    }
    algorithm = mailRun->replay.get();
  } else {
    own = buildState(states);
    algorithm = own.get();
  }
  std::string text = "Your targets are:\n\n";
  for (const AssassinViewer& target : algorithm->getTargets(state.getAssassin())) {
    auto it = states.find(target);
    // Targets that are dead or unknown to the views are skipped, as are targets without a player
    // record.
    if (it == states.end() || !it->second.isAlive()) continue;
    auto p = target.getPlayerViewer();
    if (!p) continue;
    text += "Name: " + p->getName() + "\nCollege: " + p->getCollege() +
            "\nAddress: " + p->getAddress() + "\nWater Weapons Status: " + p->getWaterStatus() +
            "\nNotes: " + p->getNotes() + "\n\n";
  }
  // An assassin in use always gets text, even with no targets listed; one not in use gets nullopt.
  return text;
}

void TargettingPlugin::beginMailRun(const ViewMap& states, const StateChangeSnapshot* read) {
  // emplace discards any previous run's caches.
  mailRun.emplace();
  mailRun->states = &states;
  mailRun->read = read;
}

void TargettingPlugin::endMailRun() { mailRun.reset(); }

QuestionList TargettingPlugin::getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
  // The seed defaults to "0" and targetting defaults to yes.
  return {std::make_shared<TextQuestion>("Seed value", "0"),
          std::make_shared<YesNoQuestion>("Use targetting?", true)};
}

void TargettingPlugin::returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                                       const ViewMap& states, const QuestionList& answers) {
  // at() throws std::out_of_range when fewer than two answers come back.
  auto seedQuestion = std::dynamic_pointer_cast<TextQuestion>(answers.at(0));
  auto useQuestion = std::dynamic_pointer_cast<YesNoQuestion>(answers.at(1));
  if (!seedQuestion || !useQuestion) return;
  // The seed is parsed before anything is attached, so a bad seed leaves the event untouched.
  int32_t seed = PluginSettings::parseInt(seedQuestion->getAnswerOrDefault());
  vanilla->addStateChange(event,
                          new PluginStateChange(assassin, this, "seed", std::to_string(seed)));
  vanilla->addStateChange(
      event,
      new PluginStateChange(assassin, this, "in use", useQuestion->getAnswer() ? "true" : "false"));
}

CommandTable TargettingPlugin::getCommands() {
  return {{"dump-dot", new PluginCallCommand([this](const ParamMap& params) { dumpdot(params); })}};
}

void TargettingPlugin::dumpdot(const ParamMap& params) {
  // The views come from getState() with no time argument.
  ViewMap states = vanilla->getState();
  std::unique_ptr<TFAlgorithm> algorithm = buildState(states);
  std::cout << "digraph Targetting {\n";
  for (const auto& [assassin, state] : states) {
    // An edge is printed only when both ends are alive and in use.
    if (!state.isAlive() || !inUse(state)) continue;
    for (const AssassinViewer& target : algorithm->getTargets(assassin)) {
      auto it = states.find(target);
      if (it == states.end() || !it->second.isAlive() || !inUse(it->second)) continue;
      std::cout << Tools::dotQuoted(assassin.getPlayerName()) << " -> "
                << Tools::dotQuoted(target.getPlayerName()) << ";\n";
    }
  }
  // Flushed so the closing brace reaches the output together with the graph.
  std::cout << "}\n" << std::flush;
}

}  // namespace oxmere::tuttifrutti
