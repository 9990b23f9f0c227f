/*
 * Asks one yes/no question per picked assassin and, on the answering call, acts on the yes
 * answers, matched by each question's hidden view. It also reads yes/no and text answers paired
 * per event participant.
 */
#include "plugin/AssassinQuestions.h"

#include <memory>

namespace oxmere {

std::optional<QuestionList> askYesNoPerAssassin(
    const ViewMap& states, const QuestionList& answers,
    const std::function<bool(const AssassinStateViewer&)>& asks,
    const std::function<std::string(const AssassinViewer&)>& label, bool def,
    const std::function<void(const AssassinViewer&)>& onYes) {
  if (!answers.empty()) {
    for (const auto& answer : answers) {
      auto yesNo = std::dynamic_pointer_cast<YesNoQuestion>(answer);
      // Answers that are not a yes/no, or that were answered no, are skipped.
      if (!yesNo || !yesNo->getAnswer()) continue;
      auto assassin = std::dynamic_pointer_cast<AssassinViewer>(yesNo->getHidden());
      if (!assassin) continue;
      auto it = states.find(*assassin);
      // Re-checking `asks` here means an assassin no longer picked gets no onYes, even when
      // answered yes.
      if (it != states.end() && asks(it->second)) onYes(it->first);
    }
    // Any answers end the round with nullopt.
    return std::nullopt;
  }
  QuestionList questions;
  for (const auto& [assassin, state] : states) {
    if (!asks(state)) continue;
    auto question = std::make_shared<YesNoQuestion>(label(assassin), def);
    question->setHiddenView(assassin);
    questions.push_back(question);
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
    // Answers are used two per participant, so five answers cover two participants and the fifth
    // goes unused.
    if (position + 2 > answers.size()) break;
    auto yesNo = std::dynamic_pointer_cast<YesNoQuestion>(answers[position]);
    auto text = std::dynamic_pointer_cast<TextQuestion>(answers[position + 1]);
    // The position advances even when a pair is skipped, so later pairs stay aligned with their
    // participants.
    position += 2;
    if (yesNo && text) apply(assassin, *yesNo, *text);
  }
}

}  // namespace oxmere
