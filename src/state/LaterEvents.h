// What a death would contradict: the events after it in which its victim still
// takes part, which the pages would then show a dead assassin acting in. A
// player's death is refused over the later events players see; the umpire, who may
// record events out of order, is warned instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxmere {

class Assassin;
class Event;

// The events with a headline dated after `time` in which `victim` takes part, by
// event time; with `visibleOnly`, the visible ones alone (those players see).
std::vector<Event*> eventsAfter(Assassin* victim, int64_t time, bool visibleOnly);

// The umpire's warning about a death of `victim` (named `who`, plain text) at
// `time`, naming the first later event: "Warning: <who> takes part in event <id>
// at <time> ("<headline>") [and 1 later event | and <n> later events], after this
// death." nullopt when there is none.
std::optional<std::string> laterEventsWarning(const std::string& who, Assassin* victim,
                                              int64_t time);

}  // namespace oxmere
