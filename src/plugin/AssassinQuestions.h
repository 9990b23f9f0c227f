// Question rounds that plugins share. The update-state round asks one yes/no
// question per assassin and acts on the yes answers (the competency and the wanted
// plugins); both calls of the round walk the same view map in the same order, so
// the web forms, which rebuild the questions in the request that carries the
// answers, match them by position.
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

// With no answers: one YesNoQuestion (label `label(assassin)`, default `def`) per
// assassin whose state `asks` picks, in map order; nullopt when none is picked.
// With answers: `onYes` for each picked assassin whose answer at the same position
// is yes, then nullopt. Picked assassins beyond the answers (someone newly picked
// since the asking call) are left for the next round.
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
