#include "web/Listing.h"

#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "web/Ownership.h"

namespace oxmere::listing {

void assassins() { Player::preCacheWithAssassins(); }

void events() {
  // The listing first: participants are filled only for events in memory. The
  // pseudonyms before the participants, whose stubs they would otherwise keep.
  Event::getAllEventsWithHeadline();
  Pseudonym::preCache();
  Event::preCacheParticipants();
  Player::preCacheWithAssassins();
}

void reports() {
  // Every event, not only those with a headline: a comment may sit on any. The
  // participants and their pseudonyms fill the events' headlines.
  Event::getAllEvents();
  Pseudonym::preCache();
  Event::preCacheParticipants();
  Player::preCacheWithAssassins();
}

void ownRecords() {
  if (!ownership::isRootUser()) Player::preCacheWithAssassins();
}

}  // namespace oxmere::listing
