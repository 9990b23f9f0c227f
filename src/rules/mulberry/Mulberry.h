// The classes rule: each assassin may hold one class from the configured list,
// given at creation or, unless classes are assigned automatically, chosen at
// update-state for every assassin without one. Sends no mail.
#pragma once

#include <string>
#include <vector>

#include "plugin/ConfigProperty.h"
#include "plugin/Plugin.h"
#include "plugin/PluginCommand.h"

namespace oxmere::mulberry {

class Mulberry : public Plugin {
 public:
  using Plugin::generateEmail;
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  static std::string getDescription();
  static std::vector<ConfigProperty> getConfigProperties();

  // Reads "auto-assign" and "class-1-name", "class-2-name", ... up to the first gap.
  void setPluginName(const std::string& name) override;
  // Answers are matched by label: players of the same name get the same class.
  std::optional<QuestionList> updateState(const ViewMap& states, const QuestionList& answers,
                                          const EventViewer& event) override;
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& value) override;
  QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) override;
  void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                       const ViewMap& states, const QuestionList& answers) override;
  CommandTable getCommands() override;

  // Not the mail hook; nothing calls it.
  std::string generateEmail(const AssassinStateViewer& state) { return ""; }
  // The console command "change-class": does nothing.
  void changeClass() {}

  const std::vector<std::string>& getClasses() const { return classes; }
  bool isAutoAssign() const { return autoassign; }

 private:
  // Settings, read once.
  std::vector<std::string> classes;
  bool autoassign = false;
};

}  // namespace oxmere::mulberry
