/*
 * Keeps a wanted flag and a crime text per assassin as plugin state changes added through vanilla.
 * getQuestions asks two questions per event participant, returnQuestions turns each yes into
 * wanted=true plus the crime, and updateState offers a redeem question for assassins whose wanted
 * flag reads true. Its callback writes wanted=false and leaves the crime alone.
 */
#include "rules/watermelon/Watermelon.h"

#include "plugin/AssassinQuestions.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/kinds/PluginStateChange.h"

namespace oxmere::watermelon {

std::string Watermelon::getDescription() { return "Set a `wanted' flag on assassins."; }

std::optional<QuestionList> Watermelon::updateState(const ViewMap& states,
                                                    const QuestionList& answers,
                                                    const EventViewer& event) {
  return askYesNoPerAssassin(
      states, answers,
      [this](const AssassinStateViewer& state) { return state.getBoolProperty(this, "wanted"); },
      [](const AssassinViewer& assassin) { return "Redeem " + assassin.getPlayerName() + "?"; },
      false,
      [&](const AssassinViewer& assassin) {
        // The crime is left as it was.
        vanilla->addStateChange(event, new PluginStateChange(assassin, this, "wanted", "false"));
      });
}

bool Watermelon::assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                     const std::string& value) {
  if (property != "wanted") return false;
  // An unset flag reads as "false", so asking for "false" also matches assassins never made
  // wanted.
  return state.getProperty(this, "wanted").value_or("false") == value;
}

QuestionList Watermelon::getQuestions(const EventViewer& event, const ViewMap& states) {
  QuestionList questions;
  for (const auto& [number, assassin] : event.getParticipants()) {
    auto make =
        std::make_shared<YesNoQuestion>("Make " + assassin.getPlayerName() + " wanted?", false);
    auto crime = std::make_shared<TextQuestion>("Crime:", "");
    // Both name the participant, so a front end can tell whose answers they are.
    make->setHiddenView(assassin);
    crime->setHiddenView(assassin);
    questions.push_back(make);
    questions.push_back(crime);
  }
  return questions;
}

void Watermelon::returnQuestions(const EventViewer& event, const ViewMap& states,
                                 const QuestionList& answers) {
  forEachParticipantAnswerPair(
      event, answers,
      [&](const AssassinViewer& assassin, const YesNoQuestion& make, const TextQuestion& crime) {
        // On a no, the crime answer is ignored and nothing is written.
        if (!make.getAnswer()) return;
        vanilla->addStateChange(event, new PluginStateChange(assassin, this, "wanted", "true"));
        vanilla->addStateChange(
            event, new PluginStateChange(assassin, this, "crime", crime.getAnswer().value_or("")));
      });
}

}  // namespace oxmere::watermelon
