/*
 * Decides, for each kind of record, whether the logged-in user may touch it. The root user may
 * touch everything. A player owns assassins whose player's email equals the log-in address, and
 * owns pseudonyms, events and reports through those assassins. Whether a pseudonym is held is
 * worked out by building assassin state at the current time for the player's own assassins. Event
 * signatures bind an event id and the log-in address to an expiry under the game's key.
 */
#include "web/Ownership.h"

#include <algorithm>
#include <set>

#include "base/Clock.h"
#include "base/GameSecret.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "exceptions/AssassinSQLException.h"
#include "plugin/WebRequestState.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "state/StateMap.h"
#include "store/DatabaseBackend.h"

namespace oxmere::ownership {

namespace {

// A stored reference or an id in the address can name a row that does not exist.
// For a player that is one more record that is not theirs, so that no answer tells
// which ids exist; a statement that failed is still the failure it was.
template <class Read>
bool rowExists(Read read) {
  // The read is done only for its throw: any value it returns is discarded.
  try {
    read();
    return true;
  } catch (const AssassinSQLException&) {
    // An SQL exception while the backend reports no failure means the row is missing, so the
    // record counts as not owned; a real backend failure is rethrown.
    if (DatabaseBackend::failure() != DatabaseBackend::Failure::kNone) throw;
    return false;
  }
}

}  // namespace

bool isRootUser() { return WebRequestState::isRootUser(); }

std::vector<Assassin*> ownAssassins() {
  std::vector<Assassin*> own;
  // The root user gets every assassin without the viewer lookup by email.
  if (isRootUser()) return Assassin::getAllAssassins();
  for (const AssassinViewer& view :
       Assassin::getAllAssassinViewersWithEmail(WebRequestState::authuser))
    own.push_back(view.getAssassin());
  return own;
}

bool ownsAssassin(Assassin* assassin) {
  if (isRootUser()) return true;
  // An empty log-in owns nothing; without this check, a player with an empty email would match it.
  if (assassin == nullptr || WebRequestState::authuser.empty()) return false;
  Player* player = assassin->getPlayer();
  return player != nullptr && player->getEmail() == WebRequestState::authuser;
}

namespace {

std::set<Pseudonym*> heldByOwnAssassins() {
  // State is built at the current time, so a pseudonym an assassin gained and later lost no longer
  // counts as held.
  LightweightStateBuilder builder(Tools::getNowTime());
  for (Assassin* own : ownAssassins()) builder.registerInterest(own);
  std::set<Pseudonym*> held;
  for (const auto& [assassin, state] : builder.generateState())
    held.insert(state->getPseudonyms().begin(), state->getPseudonyms().end());
  return held;
}

bool rowNamesOwnAssassin(Pseudonym* pseudonym) {
  Assassin* assassin = pseudonym->getAssassin();
  return assassin != nullptr && ownsAssassin(assassin);
}

}  // namespace

bool ownsPseudonym(Pseudonym* pseudonym) {
  if (isRootUser()) return true;
  // The existence check comes before both ownership tests, so an id made by hand is refused
  // exactly like a record that belongs to someone else.
  if (pseudonym == nullptr || !rowExists([pseudonym] { pseudonym->getValue(); })) return false;
  return rowNamesOwnAssassin(pseudonym) || heldByOwnAssassins().contains(pseudonym);
}

std::vector<Pseudonym*> ownPseudonyms() {
  const std::vector<Pseudonym*> all = Pseudonym::getAllPseudonyms();
  if (isRootUser()) return all;
  // State is built once for the whole list, not once per pseudonym.
  const std::set<Pseudonym*> held = heldByOwnAssassins();
  std::vector<Pseudonym*> own;
  for (Pseudonym* pseudonym : all)
    if (held.contains(pseudonym) || rowNamesOwnAssassin(pseudonym)) own.push_back(pseudonym);
  return own;
}

bool holds(Assassin* assassin, Pseudonym* pseudonym) {
  if (assassin == nullptr || pseudonym == nullptr) return false;
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  const StateMap states = builder.generateState();
  auto it = states.find(assassin);
  if (it == states.end()) return false;
  const std::vector<Pseudonym*> held = it->second->getPseudonyms();
  return std::find(held.begin(), held.end(), pseudonym) != held.end();
}

bool seesEvent(Event* event) {
  if (isRootUser()) return true;
  // The headline is read once to prove the row exists, then read again to reject carrier events,
  // which have an empty headline.
  return event != nullptr && rowExists([event] { event->getHeadline(); }) &&
         !event->getHeadline().empty() && event->isVisible();
}

bool ownsEvent(Event* event) {
  if (isRootUser()) return true;
  if (!seesEvent(event)) return false;
  for (const auto& [number, assassin] : event->getParticipants())
    if (ownsAssassin(assassin)) return true;
  return false;
}

bool ownsReport(Report* report) {
  if (isRootUser()) return true;
  // A comment has no assassin, and ownsAssassin(nullptr) is false, so comments stay the root
  // user's.
  return report != nullptr && rowExists([report] { report->getAssassin(); }) &&
         ownsAssassin(report->getAssassin()) && seesEvent(report->getEvent());
}

namespace {

std::string eventSignatureAt(Event* event, const std::string& expiry) {
  // Length first, so that no other address and id give the same bytes; the word
  // keeps it apart from every other value signed with the game's key. The log-in
  // token is left out: a log-in that ends mid-dialogue must not strand the event.
  const std::string& user = WebRequestState::authuser;
  // For example, user "a@b" (size 3), event 7 and expiry "1000" sign "add-event|3:a@b|7|1000", and
  // the result is "1000." followed by that signature.
  return expiry + "." +
         GameSecret::sign("add-event|" + std::to_string(user.size()) + ":" + user + "|" +
                          std::to_string(event->getId()) + "|" + expiry);
}

}  // namespace

std::string eventSignature(Event* event) {
  return eventSignatureAt(event,
                          std::to_string(Clock::currentTimeMillis() + kEventSignatureLifetime));
}

Signed signedForUser(Event* event, const std::string& signature) {
  if (event == nullptr || event->getId() == 0 || WebRequestState::authuser.empty())
    return Signed::kNo;
  const size_t dot = signature.find('.');
  if (dot == std::string::npos) return Signed::kNo;
  const std::string expiry = signature.substr(0, dot);
  // The signature is recomputed from the posted expiry, so a tampered expiry gives kNo rather than
  // kExpired; expiry is checked only after the signature matches.
  const std::optional<int64_t> until = parseWhole<int64_t, NumberRule::kExact>(expiry);
  if (!until || !GameSecret::same(eventSignatureAt(event, expiry), signature)) return Signed::kNo;
  // An expiry equal to the current millisecond already counts as expired.
  return Clock::currentTimeMillis() < *until ? Signed::kYes : Signed::kExpired;
}

void refuse(brackle::cgi::CGI& request) {
  request.out("<p>");
  request.out(
      "   That record is not yours: a player may change only the records of their "
      "own assassins. Nothing was changed.");
  request.out("</p>");
}

}  // namespace oxmere::ownership
