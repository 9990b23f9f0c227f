// Read-only view of an event, as plugins and web commands receive it. Reads
// through the event with its lazy reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/AssassinViewer.h"
#include "records/CanonicalViewer.h"
#include "records/Event.h"

namespace oxmere {

// Every getter forwards to the wrapped event, so the viewer holds no state of its own beyond that
// pointer.
class EventViewer : public CanonicalViewer {
 public:
  explicit EventViewer(Event* event) : CanonicalViewer(event) {}

  // The downcast relies on the constructor, which only ever hands the base an Event.
  Event* getEvent() const { return static_cast<Event*>(ent); }
  // Participant number ascending.
  std::map<int, AssassinViewer> getParticipants() const {
    return getEvent()->getParticipantViewers();
  }
  std::optional<AssassinViewer> getParticipant(int n) const {
    return getEvent()->getParticipantViewer(n);
  }
  std::optional<std::string> getParticipantPseudonym(int n) const {
    return getEvent()->getParticipantPseudonymViewer(n);
  }
  bool isActive() const { return getEvent()->isActive(); }
  bool isVisible() const { return getEvent()->isVisible(); }
  // A reference into the event's own list, valid only while the event keeps that list.
  const std::vector<StateChange*>& getStateChanges() const { return getEvent()->getStateChanges(); }
  // 0 where the stored time is NULL, as the listings file such events.
  int64_t getTime() const { return getEvent()->getEventTime(); }
  std::string getHeadline() const { return getEvent()->getHeadline(); }
};

}  // namespace oxmere

template <>
struct std::hash<oxmere::EventViewer> {
  // Uses the base viewer's hashCode, so viewers can key unordered containers.
  size_t operator()(const oxmere::EventViewer& v) const { return v.hashCode(); }
};
