/*
 * Lets the umpire mark a new assassin as police with a rank. setPluginName must run first, because
 * the default rank texts it stores prefill the creation questions. returnQuestions turns the three
 * answers, taken in the order getQuestions gives them, into the plugin state changes "police",
 * "rank" and "numrank" on the creating event. assassinHasProperty and printPolice read those
 * values back from an assassin's state.
 */
#include "rules/pistachio/Pistachio.h"

#include <iostream>

#include "plugin/PluginSettings.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/kinds/PluginStateChange.h"

namespace oxmere::pistachio {

namespace {

// An answer that is not a TextQuestion gives the empty text, so an unexpected question type stores
// an empty rank instead of failing.
std::string answerText(const std::shared_ptr<Question>& q) {
  auto text = std::dynamic_pointer_cast<TextQuestion>(q);
  return text ? text->getAnswerOrDefault() : "";
}

}  // namespace

std::string Pistachio::getDescription() {
  return "Police plugin, designate as police, give ranks, etc.";
}

std::vector<ConfigProperty> Pistachio::getConfigProperties() {
  return {{"default-rank", "Default Rank (textual)", "Constable"},
          {"default-num-rank", "Default Rank (numerical)", "0"}};
}

void Pistachio::setPluginName(const std::string& name) {
  Plugin::setPluginName(name);
  defaultRank = PluginSettings::text(name, "default-rank");
  defNumRank = PluginSettings::text(name, "default-num-rank");
}

bool Pistachio::assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                    const std::string& value) {
  // Only "police" is answered, and the stored text is compared exactly, so asking for "true"
  // matches an assassin recorded as police.
  if (property != "police") return false;
  auto stored = state.getProperty(this, "police");
  return stored && *stored == value;
}

QuestionList Pistachio::getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
  return {std::make_shared<YesNoQuestion>("Make Police", false),
          std::make_shared<TextQuestion>("Rank (textual)", defaultRank),
          std::make_shared<TextQuestion>("Rank (numeric)", defNumRank)};
}

void Pistachio::returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                                const ViewMap& states, const QuestionList& answers) {
  // Answers are read by position, so a list with fewer than three answers records nothing at all.
  if (answers.size() < 3) return;
  auto police = std::dynamic_pointer_cast<YesNoQuestion>(answers[0]);
  // A missing first answer, or one of another type, counts as not police.
  bool isPolice = police && police->getAnswer();
  vanilla->addStateChange(
      event, new PluginStateChange(assassin, this, "police", isPolice ? "true" : "false"));
  vanilla->addStateChange(event,
                          new PluginStateChange(assassin, this, "rank", answerText(answers[1])));
  vanilla->addStateChange(event,
                          new PluginStateChange(assassin, this, "numrank", answerText(answers[2])));
}

CommandTable Pistachio::getCommands() {
  return {{"print-police", new PluginCallCommand([this](const ParamMap&) { printPolice(); })}};
}

void Pistachio::printPolice() {
  for (const auto& [assassin, state] : vanilla->getState()) {
    if (!state.isAlive() || !state.isActive() || !state.getBoolProperty(this, "police")) continue;
    // A police assassin without a rank shows an empty one.
    std::cout << state.getProperty(this, "rank").value_or("") << " " << assassin.getPlayerName()
              << "\n";
  }
  std::cout << std::flush;
}

}  // namespace oxmere::pistachio
