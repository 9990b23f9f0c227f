/*
 * Finds the events after a death in which its victim still takes part, and phrases the umpire's
 * warning about them. laterEventsWarning counts hidden events as well as visible ones, and names
 * only the first in the list.
 */
#include "state/LaterEvents.h"

#include "base/Tools.h"
#include "records/Event.h"

namespace oxmere {

std::vector<Event*> eventsAfter(Assassin* victim, int64_t time, bool visibleOnly) {
  std::vector<Event*> later = Event::getEventsWithHeadlineInvolving({victim});
  std::erase_if(later, [time, visibleOnly](Event* event) {
    // An event at exactly `time` is dropped, so only events strictly after the death count.
    return event->getEventTime() <= time || (visibleOnly && !event->isVisible());
  });
  return later;
}

std::optional<std::string> laterEventsWarning(const std::string& who, Assassin* victim,
                                              int64_t time) {
  const std::vector<Event*> later = eventsAfter(victim, time, false);
  if (later.empty()) return std::nullopt;
  Event* first = later.front();
  std::string line = "Warning: " + who + " takes part in event " + std::to_string(first->getId()) +
                     " at " + Tools::formatTime(first->getEventTime()) + " (\"" +
                     first->getHeadline() + "\")";
  if (later.size() > 1) {
    // With three later events, the first is named and more = 2, which adds " and 2 later events".
    const size_t more = later.size() - 1;
    line += " and " + std::to_string(more) + (more == 1 ? " later event" : " later events");
  }
  return line + ", after this death.";
}

}  // namespace oxmere
