// The competency rule: each assassin is competent or not and has a competence
// deadline, renewed when the umpire records events. Deadlines are compared with
// the wall clock (Clock), not the acting time, so the update questions can change
// between two asking calls. Settings are read once, in setPluginName.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/ConfigProperty.h"
#include "plugin/Plugin.h"
#include "plugin/PluginCommand.h"

namespace oxmere::chocolate {

class Chocolate : public Plugin {
 public:
  static constexpr int64_t DAYSMILI = 86400000;

  static std::string getDescription();
  static std::vector<ConfigProperty> getConfigProperties();

  // Reads the settings; NumberFormatException for a missing or
  // non-numeric "default-extension" or "warning".
  void setPluginName(const std::string& name) override;
  // Moves a stored deadline by the difference of the times; nothing calls it.
  void stateChangeTimeChanged(StateChange* change, int oldTime, int newTime) override;
  std::optional<QuestionList> updateState(const ViewMap& states, const QuestionList& answers,
                                          const EventViewer& event) override;
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& value) override;
  bool playerNeedsEmail(const AssassinStateViewer& state) override;
  std::optional<std::string> generateEmail(const AssassinStateViewer& state,
                                           const ViewMap& states) override;
  QuestionList getQuestions(const EventViewer& event, const ViewMap& states) override;
  void returnQuestions(const EventViewer& event, const ViewMap& states,
                       const QuestionList& answers) override;
  QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) override;
  void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                       const ViewMap& states, const QuestionList& answers) override;
  CommandTable getCommands() override;

  // One line per alive, active assassin: competent ones, or with "-i" the others.
  void dumpDeadlines(const ParamMap& params);

 private:
  // The stored "competency", or the game start plus the default extension.
  int64_t effectiveDeadline(const AssassinStateViewer& state) const;
  bool isCompetent(const AssassinStateViewer& state) const;
  // The participant's state from the event's view map, built afresh if absent.
  AssassinStateViewer stateOf(const AssassinViewer& assassin, const ViewMap& states);

  // Settings, read once.
  int32_t defaultDays = 0;
  int32_t warningDays = 0;
  int64_t startTime = 0;
  std::string deadlineString;
  std::string incoString;
};

}  // namespace oxmere::chocolate
