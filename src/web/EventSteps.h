// What the event, report and participant commands of the web program share: reading
// their request values, the records a step needs, the refusals they write and the
// records a player may pick from. Used only by those commands' files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cgi/CGI.h"
#include "exceptions/Exception.h"
#include "plugin/Plugin.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"
#include "web/RequestValues.h"

namespace oxmere {

class Assassin;
class CanonicalEntity;
class CanonicalEntityField;
class Event;
class Pseudonym;
class Report;

namespace eventsteps {

// More would be no game event; the cap also bounds what one request can write.
constexpr int kMaxParticipants = 100;

// The signed event of a player's add-event dialogue travels in this field.
inline constexpr const char* kEventSignature = "eventsig";

// A positional value counts only when it is there and not empty.
std::optional<std::string> positional(const ParamMap& params, const std::string& n);
int decimal(const std::string& text);

// A step cannot go on without the record: the request ends in the error page. A
// stored reference of id 0 names a row that does not exist (web::namedRecord).
template <class R>
R* requiredRecord(const ParamMap& params, const std::string& key) {
  if (R* record = web::namedRecord<R>(params, key)) return record;
  throw Exception("No " + key + " was given, or it names no such record");
}

// Record texts as a page shows them, escaped.
std::string printable(CanonicalEntity* record);
std::string playerName(Assassin* assassin);

// The place a participant field's suffix gives ("assassin" + "3": 3), written the
// one way the forms write it, so no two fields give one participant number.
std::optional<int> participantPlace(const std::string& suffix);

// A stored reference can name a row that does not exist; an assassin row always
// names its player.
bool storedAssassin(Assassin* assassin);
std::string noSuchAssassin(Assassin* assassin);

// A posted value that does not fit the records it came with. Nothing has been
// changed when this is called.
void refuseValue(brackle::cgi::CGI& request, const std::string& why);
void refreshToEvent(brackle::cgi::CGI& request, Event* event);

// The assassins' states at the acting time, or at `time`; a failed build ends the
// request.
StateMap statesOf(const std::vector<Assassin*>& assassins);
StateMap statesAt(const std::vector<Assassin*>& assassins, int64_t time);
// Whether the assassin is alive at `time`, as the events up to then have it.
bool aliveAt(Assassin* assassin, int64_t time);
std::vector<Pseudonym*> pseudonymsIn(const StateMap& states, Assassin* assassin);
std::vector<Pseudonym*> currentPseudonyms(Assassin* assassin);
// The pseudonym the umpire's forms would take for the assassin when nobody picks
// one: the first it holds at the acting time; nullptr (the real name) for none.
Pseudonym* defaultPseudonym(Assassin* assassin);
// How a player's forms name an assassin that is not theirs: by number only, so
// that naming someone teaches nothing of their real name or pseudonyms.
std::string anonymous(Assassin* assassin);
// How a page names an assassin to the logged-in user, plain text: in full (its
// player's name and its number) to the umpire and for their own; another player's
// by number alone, as anonymous() does.
std::string nameFor(Assassin* assassin);
// A picker over an event's participants, each named by nameFor.
CanonicalEntityField* participantPicker(const std::string& name, const std::string& label,
                                        const std::vector<Assassin*>& participants);
// The name the pages show participant n under: the pseudonym it uses in the
// event, or its player's name when it uses none. Plain text.
std::string publicName(Event* event, int n);
// The event's headline with its participants' placeholders filled as the pages
// fill them, in plain text, for the logged-in user: every placeholder of another
// player's assassin stands as anonymous() does, so that no page a player opens
// shows another player's pseudonym beside their real name or number.
std::string filledHeadline(Event* event);
// An event as pickers and pages name it to the logged-in user, plain text: its
// printable text for the umpire; for a player "[" its time "] " and
// filledHeadline.
std::string eventLine(Event* event);
// The same appended to `out`.
void appendEventLine(Event* event, std::string& out);
// A picker over events, each named by eventLine.
CanonicalEntityField* eventPicker(const std::string& name, const std::string& label,
                                  const std::vector<Event*>& events, Event* chosen);
// A headline a page would show as nothing (an empty link on the updates page):
// empty, or only blanks and invisible characters once its markup is left out.
bool blankHeadline(const std::string& headline);
// A headline or report text over a limit, as typed or once the pages fill its
// placeholders for `event` (base of the placeholder values), ends the request
// with TextLimitException, which gives the user their form again filled.
void requireHeadlineFits(Event* event, const std::string& headline, const PluginMap& plugins);
void requireReportFits(Event* event, const std::string& text, Assassin* author,
                       Pseudonym* pseudonym, const PluginMap& plugins);
// A report as the pickers and the event's report list name it, plain text: "Report
// by" its author (nameFor) or "Comment", "on" the filled headline.
std::string reportLine(Report* report);
// The game's start: the vanilla "game-start-date" setting, read as the competency
// plugin reads it (0, that is 1-1-1970, when missing or unreadable). Nothing
// before it reaches the news pages.
int64_t gameStart();

std::vector<Assassin*> participantsOf(Event* event);
// The participant number of the assassin in the event; nullopt when it takes no part.
std::optional<int> participantNumber(Event* event, Assassin* assassin);
// No pseudonym (the real name) belongs to everyone.
bool belongsTo(Pseudonym* pseudonym, Assassin* assassin);
// Refuses a pseudonym that does not belong to the assassin. A player is told its
// text only when the pseudonym is theirs; any other id, stored or not, gets the
// page of a record that is not theirs, so that ids teach nobody's pseudonyms.
void refusePseudonym(brackle::cgi::CGI& request, Pseudonym* pseudonym, Assassin* assassin);

// What a player may pick from: only their own records, read without the rest of
// the game. The root user sees all.
std::vector<Event*> eventsToEdit();
std::vector<Event*> eventsToReportOn();
std::vector<Report*> reportsToEdit();
// Possible authors of a report: a player's own assassins; every assassin, by
// real name, for the root user. With a list (an event's participants), the root
// user's is that list; a player's is their own among those, then their other
// assassins, who may report as bystanders.
std::vector<Assassin*> authorsToOffer();
std::vector<Assassin*> authorsToOffer(std::vector<Assassin*> assassins);

}  // namespace eventsteps
}  // namespace oxmere
