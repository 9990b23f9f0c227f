// The police rule: new assassins may be made police with a rank in words and in
// numbers; "print-police" lists the living, active police. Sends no mail.
#pragma once

#include <string>
#include <vector>

#include "plugin/ConfigProperty.h"
#include "plugin/Plugin.h"
#include "plugin/PluginCommand.h"

namespace oxmere::pistachio {

class Pistachio : public Plugin {
 public:
  using Plugin::generateEmail;
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  static std::string getDescription();
  static std::vector<ConfigProperty> getConfigProperties();

  // Reads "default-rank" and "default-num-rank" (both kept as text).
  void setPluginName(const std::string& name) override;
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& value) override;
  QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) override;
  // Always records all three answers, police or not.
  void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                       const ViewMap& states, const QuestionList& answers) override;
  CommandTable getCommands() override;

  // Not the mail hook; nothing calls it.
  std::string generateEmail(const AssassinStateViewer& state) { return ""; }
  // "<rank> <player name>" per living, active police assassin.
  void printPolice();

 private:
  // Settings, read once.
  std::string defaultRank;
  std::string defNumRank;
};

}  // namespace oxmere::pistachio
