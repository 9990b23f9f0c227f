// Base of the rule plugins and of the built-in Vanilla. Every hook has a default,
// so a plugin overrides only what it needs. The loader (PluginRegistry) creates a
// plugin by class name, then calls setPluginName and setPluginConnector, once each.
// A subclass that overrides one overload of getQuestions/returnQuestions should add
// `using Plugin::getQuestions; using Plugin::returnQuestions;` to keep the others.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/Command.h"
#include "plugin/PluginConnector.h"
#include "plugin/Question.h"
#include "records/AssassinViewer.h"
#include "records/EventViewer.h"
#include "state/AssassinStateViewer.h"
#include "state/StateMap.h"

namespace oxmere {

class CGICommand;
class StateChange;
class StateChangeSnapshot;

// Command key -> web command (plugin/CGICommand.h).
using CGICommandTable = std::map<std::string, CGICommand*>;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The configured name: the key of the plugin map and the name properties are
  // filed under.
  virtual std::string getPluginName() const { return canonicalName; }
  // Plugins that read settings override this, call the base, then read them.
  virtual void setPluginName(const std::string& name) { canonicalName = name; }
  // Takes ownership.
  virtual void setPluginConnector(PluginConnector* connector) { vanilla.reset(connector); }

  // Part of the interface; nothing in the system calls these four.
  virtual void gameCreated() {}
  virtual void stateChangeAdded(StateChange* change, const std::vector<StateChange*>& list) {}
  virtual void stateChangeRemoved(StateChange* change, const std::vector<StateChange*>& list) {}
  virtual void stateChangeTimeChanged(StateChange* change, int oldTime, int newTime) {}

  // Called first with an empty answer list (return the questions to ask, or nullopt
  // when there is nothing to ask), then with the answered questions (apply them,
  // attach changes to `event`, return further questions or nullopt). Must ask the
  // same questions in the same order when asked twice about the same state.
  virtual std::optional<QuestionList> updateState(const ViewMap& states,
                                                  const QuestionList& answers,
                                                  const EventViewer& event) {
    return std::nullopt;
  }
  // A plugin whose questions come from random draws gives the seed its last asking
  // call drew from, and takes one back to draw the next asking call from: the web
  // asks in one request and answers in the next, and the answering request must
  // see the same questions. The defaults draw nothing.
  virtual std::optional<int64_t> getQuestionSeed() const { return std::nullopt; }
  virtual void setQuestionSeed(int64_t seed) {}
  // Colour filters and list-page filters.
  virtual bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                   const std::string& condition) {
    return false;
  }
  virtual bool playerNeedsEmail(const AssassinStateViewer& state) { return false; }
  // Text for the assassin's mail; nullopt adds nothing.
  virtual std::optional<std::string> generateEmail(const AssassinStateViewer& state,
                                                   const ViewMap& states) {
    return std::nullopt;
  }
  // A mail run (MailBatch::letters) is about to ask playerNeedsEmail and
  // generateEmail about the states of `states`, storing nothing in between: what
  // depends only on the acting time and those states may be worked out once and
  // kept until endMailRun, which follows however the run ends. `read`, when not
  // nullptr, is what the states were built from (StateBuilder::getChangesRead):
  // its queries answer for StateChange's own within the run, without the server.
  virtual void beginMailRun(const ViewMap& states, const StateChangeSnapshot* read) {}
  virtual void endMailRun() {}
  // New event: questions, then the same list answered.
  virtual QuestionList getQuestions(const EventViewer& event, const ViewMap& states) { return {}; }
  virtual void returnQuestions(const EventViewer& event, const ViewMap& states,
                               const QuestionList& answers) {}
  // New assassin: questions, then the same list answered with the event that
  // carries the assassin's first changes.
  virtual QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
    return {};
  }
  virtual void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                               const ViewMap& states, const QuestionList& answers) {}
  // New commands for the console / the web program, living until the process ends.
  virtual CommandTable getCommands() { return {}; }
  virtual CGICommandTable getCGICommands() { return {}; }

 protected:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The plugin's services; set by the loader before any hook is called.
  std::unique_ptr<PluginConnector> vanilla;

 private:
  std::string canonicalName;
};

}  // namespace oxmere
