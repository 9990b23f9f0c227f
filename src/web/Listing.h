// What a page that lists records loads before it lists them: each call reads in a
// few statements, whatever the size of the game, the rows the page's pickers and
// ownership checks would otherwise read one record at a time. Call it at the top
// of the listing step only; the records read are the same the lazy reads would
// give, so the page does not change.
#pragma once

#include <vector>

namespace oxmere {
class Event;
}

namespace oxmere::listing {

// Assassins named by their players (assassin pickers): every player's name and
// address with their assassins, read in name order, so that the listing of the
// assassins by name that follows takes these rows rather than reading them again.
void assassins();
// Events named by their listing text (the umpire's event pickers): the events
// with a headline, their participants, the pseudonyms those used and the
// participants' players. Nothing for a player, whose pickers list only their own
// (ownEvents).
void events();
// Reports named by author and event (the umpire's report picker): the rows of the
// events reported on with their participants and the pseudonyms they used, and
// the players with their assassins. Nothing for a player.
void reports();
// A player's event pickers: the events with a headline in which one of their
// assassins takes part, read with what their listing texts and ownership checks
// need, in a few statements however large the game. The root user's are every
// event with a headline, read with what they need by events() first.
std::vector<Event*> ownEvents();
// A player's own records among all of a kind: the players with their assassins, so
// each ownership check finds its player in memory. The root user owns everything
// and checks nothing, so nothing is loaded for them.
void ownRecords();

}  // namespace oxmere::listing
