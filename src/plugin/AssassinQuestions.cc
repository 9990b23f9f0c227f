#include "plugin/AssassinQuestions.h"

#include <memory>

namespace oxmere {

std::optional<QuestionList> askYesNoPerAssassin(
    const ViewMap& states, const QuestionList& answers,
    const std::function<bool(const AssassinStateViewer&)>& asks,
    const std::function<std::string(const AssassinViewer&)>& label, bool def,
    const std::function<void(const AssassinViewer&)>& onYes) {
  QuestionList questions;
  size_t position = 0;
  for (const auto& [assassin, state] : states) {
    if (!asks(state)) continue;
    if (answers.empty()) {
      questions.push_back(std::make_shared<YesNoQuestion>(label(assassin), def));
      continue;
    }
    if (position >= answers.size()) break;
    auto answer = std::dynamic_pointer_cast<YesNoQuestion>(answers[position++]);
    if (answer && answer->getAnswer()) onYes(assassin);
  }
  if (questions.empty()) return std::nullopt;
  return questions;
}

void forEachParticipantAnswerPair(
    const EventViewer& event, const QuestionList& answers,
    const std::function<void(const AssassinViewer&, const YesNoQuestion&, const TextQuestion&)>&
        apply) {
  size_t position = 0;
  for (const auto& [number, assassin] : event.getParticipants()) {
    if (position + 2 > answers.size()) break;
    auto yesNo = std::dynamic_pointer_cast<YesNoQuestion>(answers[position]);
    auto text = std::dynamic_pointer_cast<TextQuestion>(answers[position + 1]);
    position += 2;
    if (yesNo && text) apply(assassin, *yesNo, *text);
  }
}

}  // namespace oxmere
