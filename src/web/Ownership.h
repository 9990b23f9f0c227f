// What a logged-in player who is not the root user may touch through the commands
// open to every player: the records of their own assassins, those whose player has
// the log-in address (compared byte for byte, as log-in compares). The root user
// may touch everything. Each command checks the records it was posted before it
// writes anything, and answers a refused request with refuse().
#pragma once

#include <vector>

#include "cgi/CGI.h"

namespace oxmere {

class Assassin;
class Event;
class Pseudonym;
class Report;

namespace ownership {

// The logged-in user is the configured root user.
bool isRootUser();
// The logged-in player's assassins, ids ascending; every assassin for the root user.
std::vector<Assassin*> ownAssassins();
bool ownsAssassin(Assassin* assassin);
// The pseudonym's row names one of their assassins, or one of their assassins
// holds it now. A pseudonym row need not name its assassin (add-pseudonym and the
// console leave it unnamed; the gain ties it), so the gains count as well.
bool ownsPseudonym(Pseudonym* pseudonym);
// The pseudonyms they own in that sense, in row order; every one for the root user.
std::vector<Pseudonym*> ownPseudonyms();
// An event with a headline in which one of their assassins takes part. Carrier
// events (no headline: the ones commands make to hold state changes) belong to
// the root user alone.
bool ownsEvent(Event* event);
// A report written by one of their assassins; comments (no author) are the root
// user's.
bool ownsReport(Report* report);
// The plain page of a refused request; nothing has been written.
void refuse(brackle::cgi::CGI& request);

}  // namespace ownership
}  // namespace oxmere
