// What a logged-in player who is not the root user may touch through the commands
// open to every player: the records of their own assassins, those whose player has
// the log-in address (compared byte for byte, as log-in compares). The root user
// may touch everything. Each command checks the records it was posted before it
// writes anything, and answers a refused request with refuse(). For a player, a
// record whose row does not exist (a stored reference or an id made by hand) is one
// that is not theirs: the same page answers both, so no answer tells which ids
// exist. The root user is told that a record does not exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cgi/CGI.h"

namespace oxmere {

class Assassin;
class Event;
class Pseudonym;
class Report;

namespace ownership {

// The logged-in user is the configured root user (WebRequestState::isRootUser,
// under the name the ownership rules use).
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
// Whether the assassin holds the pseudonym in its state at the acting time. This,
// not the pseudonym row's own owner column, is what makes a pseudonym an
// assassin's: the programs leave that column empty.
bool holds(Assassin* assassin, Pseudonym* pseudonym);
// A visible event with a headline. Players see and touch no other; carrier
// events (no headline: the ones commands make to hold state changes) and events
// the umpire hid are the root user's alone.
bool seesEvent(Event* event);
// An event they see in which one of their assassins takes part.
bool ownsEvent(Event* event);
// A report written by one of their assassins on an event they see; comments (no
// author) are the root user's.
bool ownsReport(Report* report);
// The signature that binds a stored event to the player who made it, for the
// later steps of the dialogue that made it: only that player (their log-in
// address, under any log-in of theirs, so that one who logs in again mid-way goes
// on) may add its deaths, and only for kEventSignatureLifetime. "<expiry>.<hmac>",
// the expiry in wall-clock milliseconds; later steps pass the signature on
// unchanged.
constexpr int64_t kEventSignatureLifetime = 3600000;
std::string eventSignature(Event* event);
enum class Signed { kYes, kNo, kExpired };
Signed signedForUser(Event* event, const std::string& signature);
// The plain page of a refused request; nothing has been written.
void refuse(brackle::cgi::CGI& request);

}  // namespace ownership
}  // namespace oxmere
