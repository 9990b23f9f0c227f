// The targets rule: every assassin taking part gets up to three targets, and
// targets are reassigned after deaths and resurrections through the umpire's
// update-state questions. Nothing of the allocation is stored as such: every hook
// rebuilds the graph by replaying the stored changes up to the acting time.
// Properties always live under "tuttifrutti", whatever the configured name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/Plugin.h"
#include "plugin/PluginCommand.h"
#include "rules/tuttifrutti/TFAlgorithm.h"

namespace oxmere {
class StateChange;
class StateChangeSnapshot;
}

namespace oxmere::tuttifrutti {

class TargettingPlugin : public Plugin {
 public:
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  std::string getPluginName() const override { return "tuttifrutti"; }
  void setPluginConnector(PluginConnector* connector) override {
    Plugin::setPluginConnector(connector);
  }
  void stateChangeTimeChanged(StateChange* change, int oldTime, int newTime) override {}

  // Asking call: attaches dropped links to `event` at once and asks one question
  // per proposed new link, drawing afresh each time. Answering call: stores each
  // chosen target with a new-targets marker.
  std::optional<QuestionList> updateState(const ViewMap& states, const QuestionList& answers,
                                          const EventViewer& event) override;
  // Each asking call draws from a seed of its own: the one handed back with
  // setQuestionSeed (used once), else a fresh one from the shared generator.
  std::optional<int64_t> getQuestionSeed() const override { return lastSeed; }
  void setQuestionSeed(int64_t seed) override { givenSeed = seed; }
  // True when new-targets markers were found; they are removed at once.
  bool playerNeedsEmail(const AssassinStateViewer& state) override;
  std::optional<std::string> generateEmail(const AssassinStateViewer& state,
                                           const ViewMap& states) override;
  // Within a mail run the markers are read and the graph replayed once, at first
  // need, rather than once per message: nothing is stored until the run is over.
  // Both come from what the states were built from when the run is given it.
  void beginMailRun(const ViewMap& states, const StateChangeSnapshot* read) override;
  void endMailRun() override;
  QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) override;
  // NumberFormatException for a seed that is not a 32-bit whole number, before
  // anything is attached.
  void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                       const ViewMap& states, const QuestionList& answers) override;
  CommandTable getCommands() override;

  // The event form of the old interface; nothing calls it.
  QuestionList getQuestions(const EventViewer& event) { return {}; }
  // Prints the living targets of the living assassins in use as a dot graph.
  void dumpdot(const ParamMap& params);

  // The replay: every change up to the acting time (active events or not) applied
  // to a structure of the assassins in use. `changes` receives what was read.
  std::unique_ptr<TFAlgorithm> buildState(const ViewMap& states,
                                          std::vector<StateChange*>* changes = nullptr);

 private:
  // The replay of `read`, every change up to the acting time in replay order.
  std::unique_ptr<TFAlgorithm> replay(const ViewMap& states, const std::vector<StateChange*>& read);

  // Seeds of the asking calls' draws
  std::optional<int64_t> givenSeed;  // for the next asking call only
  std::optional<int64_t> lastSeed;   // of the last asking call

  // What a mail run shares between its messages; absent outside a run.
  struct MailRun {
    // The run's views: the replay holds for these only.
    const ViewMap* states = nullptr;
    // What they were built from, when the run was given it.
    const StateChangeSnapshot* read = nullptr;
    std::unique_ptr<TFAlgorithm> replay;
    // The new-targets markers up to the acting time, by assassin, in query order.
    std::optional<std::map<AssassinViewer, std::vector<StateChange*>>> markers;
  };
  std::optional<MailRun> mailRun;
};

}  // namespace oxmere::tuttifrutti
