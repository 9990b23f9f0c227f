// Question rounds that plugins share. The update-state round asks one yes/no
// question per assassin and acts on the yes answers (the competency and the wanted
// plugins). Who qualifies can change between the asking and the answering call
// (the wall clock moves, other changes are replayed), so each question carries
// its assassin as its hidden view and answers are matched by it, never by
// position; a front end that rebuilds the questions must carry the view along.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugin/Question.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/EventViewer.h"
#include "state/StateMap.h"

namespace oxmere {

// With no answers: one YesNoQuestion (label `label(assassin)`, default `def`,
// hidden view the assassin) per assassin whose state `asks` picks, in map order;
// nullopt when none is picked. With answers: `onYes` for the assassin of each yes
// answer, in answer order, when that assassin is still in `states` and still
// picked; then nullopt. Someone newly picked since the asking call has no answer
// and is left for the next round; an answer without an assassin is ignored.
std::optional<QuestionList> askYesNoPerAssassin(
    const ViewMap& states, const QuestionList& answers,
    const std::function<bool(const AssassinStateViewer&)>& asks,
    const std::function<std::string(const AssassinViewer&)>& label, bool def,
    const std::function<void(const AssassinViewer&)>& onYes);

// The answers to event questions asked as a yes/no and a text per participant, in
// participant order: `apply` gets each participant with its two answers. A pair of
// other kinds is skipped; participants beyond the answers get nothing.
void forEachParticipantAnswerPair(
    const EventViewer& event, const QuestionList& answers,
    const std::function<void(const AssassinViewer&, const YesNoQuestion&, const TextQuestion&)>&
        apply);

}  // namespace oxmere
