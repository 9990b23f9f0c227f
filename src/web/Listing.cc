#include "web/Listing.h"

#include <optional>
#include <utility>

#include "base/HugeHeap.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "web/Ownership.h"

namespace oxmere::listing {

namespace {

// The root user's events as events() read them, for the picker that follows it in
// the same request: reading and sorting them a second time gave the same list.
// Taken once, so a later page reads afresh.
std::optional<std::vector<Event*>> rootEvents;

// What the pages that load every player or every event of the game build, in huge
// pages: the largest games' took 60 MB (10,000 players, 115,000 events). Address
// space only until touched.
constexpr size_t kWholeGameHeap = size_t{256} << 20;

}  // namespace

// The pages that call this list assassins by their players' names next.
void assassins() {
  HugeHeap::reserve(kWholeGameHeap);
  Player::preCacheWithAssassins(true);
}

void events() {
  if (!ownership::isRootUser()) return;
  HugeHeap::reserve(kWholeGameHeap);
  // The listing first: participants are filled only for events in memory. The
  // pseudonyms before the participants, whose stubs they would otherwise keep.
  rootEvents = Event::getAllEventsWithHeadline();
  Pseudonym::preCache();
  Event::preCacheParticipants(*rootEvents);
  Player::preCacheWithAssassins();
}

void reports() {
  if (!ownership::isRootUser()) return;
  HugeHeap::reserve(kWholeGameHeap);
  // The events reported on, headline or not (a comment may sit on any): their
  // participants and the pseudonyms used fill their headlines.
  Event::preCacheReported();
  Player::preCacheWithAssassins();
}

std::vector<Event*> ownEvents() {
  // The root user's pickers have called events() first.
  if (ownership::isRootUser()) {
    if (!rootEvents) return Event::getAllEventsWithHeadline();
    std::vector<Event*> listed = std::move(*rootEvents);
    rootEvents.reset();
    return listed;
  }
  std::vector<Event*> listed = Event::getEventsWithHeadlineInvolving(ownership::ownAssassins());
  Event::preCacheListing(listed);
  return listed;
}

void ownRecords() {
  if (ownership::isRootUser()) return;
  HugeHeap::reserve(kWholeGameHeap);
  Player::preCacheWithAssassins();
}

}  // namespace oxmere::listing
