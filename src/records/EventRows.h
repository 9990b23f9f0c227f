// What the record's own files share: the cache of loaded events and the names of
// their tables. Event.cc reads and writes single events; EventListing.cc loads
// many at once.
#pragma once

#include "records/Event.h"
#include "store/RecordCache.h"

namespace oxmere::eventrows {

RecordCache<Event>& events();

inline constexpr const char* kTable = "_events";
inline constexpr const char* kParticipants = "_eventparticipants";

}  // namespace oxmere::eventrows
