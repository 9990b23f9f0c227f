// The wanted rule: participants of an event can be made wanted for a crime, and
// the umpire is asked at update-state whether to redeem each wanted assassin.
// Reads no settings, sends no mail, has no commands.
#pragma once

#include <string>

#include "plugin/Plugin.h"

namespace oxmere::watermelon {

class Watermelon : public Plugin {
 public:
  using Plugin::generateEmail;
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  static std::string getDescription();

  void gameCreated() override {}
  void stateChangeAdded(StateChange* change, const std::vector<StateChange*>& list) override {}
  void stateChangeRemoved(StateChange* change, const std::vector<StateChange*>& list) override {}
  void stateChangeTimeChanged(StateChange* change, int oldTime, int newTime) override {}
  std::optional<QuestionList> updateState(const ViewMap& states, const QuestionList& answers,
                                          const EventViewer& event) override;
  // "wanted": the stored text equals `value`, unset reading as "false".
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& value) override;
  bool playerNeedsEmail(const AssassinStateViewer& state) override { return false; }
  QuestionList getQuestions(const EventViewer& event, const ViewMap& states) override;
  void returnQuestions(const EventViewer& event, const ViewMap& states,
                       const QuestionList& answers) override;

  // Not the mail hook; nothing calls it.
  std::string generateEmail(const AssassinStateViewer& state) { return ""; }
};

}  // namespace oxmere::watermelon
