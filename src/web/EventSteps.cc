#include "web/EventSteps.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

#include "base/Tools.h"
#include "base/Utf8.h"
#include "base/WholeNumber.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/StateBuilderException.h"
#include "exceptions/TextLimitException.h"
#include "exceptions/TimeParseException.h"
#include "publish/Markup.h"
#include "publish/Placeholders.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "state/StateMap.h"
#include "store/ColumnWidths.h"
#include "web/Listing.h"
#include "web/NamedRecordPicker.h"
#include "web/Ownership.h"
#include "xml/Config.h"

namespace oxmere {
namespace eventsteps {

namespace cgi = brackle::cgi;
using web::paragraph;
using web::refresh;
using web::textOf;

std::optional<std::string> positional(const ParamMap& params, const std::string& n) {
  std::optional<std::string> value = textOf(params, n);
  if (value && value->empty()) return std::nullopt;
  return value;
}

int decimal(const std::string& text) { return parseWholeOrThrow<int, NumberRule::kSigned>(text); }

std::string printable(CanonicalEntity* record) { return cgi::escapeHTML(record->getPrintable()); }

std::string playerName(Assassin* assassin) {
  return cgi::escapeHTML(assassin->getPlayerName().value_or(""));
}

std::optional<int> participantPlace(const std::string& suffix) {
  if (suffix.empty() || (suffix.size() > 1 && suffix[0] == '0')) return std::nullopt;
  std::optional<int> place = parseWhole<int, NumberRule::kExact>(suffix);
  if (!place || *place < 0 || *place >= kMaxParticipants || suffix[0] == '-') return std::nullopt;
  return place;
}

bool storedAssassin(Assassin* assassin) {
  return assassin->getId() != 0 && assassin->getPlayer() != nullptr;
}

std::string noSuchAssassin(Assassin* assassin) {
  return "There is no assassin numbered " + std::to_string(web::namedNumber(assassin->getId())) +
         ".";
}

void refuseValue(cgi::CGI& request, const std::string& why) {
  paragraph(request, "   " + why + " Nothing was changed.");
}

void refreshToEvent(cgi::CGI& request, Event* event) {
  refresh(request, "2; URL=umpire.cgi?edit-event," + std::to_string(event->getId()));
}

StateMap statesOf(const std::vector<Assassin*>& assassins) {
  return statesAt(assassins, Tools::getNowTime());
}

StateMap statesAt(const std::vector<Assassin*>& assassins, int64_t time) {
  LightweightStateBuilder builder(time);
  for (Assassin* assassin : assassins) builder.registerInterest(assassin);
  try {
    return builder.generateState();
  } catch (const StateBuilderException&) {
    throw std::runtime_error("");
  }
}

std::vector<Pseudonym*> pseudonymsIn(const StateMap& states, Assassin* assassin) {
  auto it = states.find(assassin);
  if (it == states.end()) return {};
  return it->second->getPseudonyms();
}

std::vector<Pseudonym*> currentPseudonyms(Assassin* assassin) {
  return pseudonymsIn(statesOf({assassin}), assassin);
}

bool aliveAt(Assassin* assassin, int64_t time) {
  const StateMap states = statesAt({assassin}, time);
  auto it = states.find(assassin);
  return it != states.end() && it->second->isAlive();
}

Pseudonym* defaultPseudonym(Assassin* assassin) {
  const std::vector<Pseudonym*> held = currentPseudonyms(assassin);
  return held.empty() ? nullptr : held.front();
}

std::string anonymous(Assassin* assassin) {
  return "assassin #" + std::to_string(assassin->getId());
}

std::string nameFor(Assassin* assassin) {
  if (ownership::ownsAssassin(assassin)) return assassin->getPrintable();
  return anonymous(assassin);
}

CanonicalEntityField* participantPicker(const std::string& name, const std::string& label,
                                        const std::vector<Assassin*>& participants) {
  return new NamedRecordPicker(name, label, participants, nullptr,
                               [](CanonicalEntity* record, std::string& shown) {
                                 shown = nameFor(static_cast<Assassin*>(record));
                               });
}

std::string publicName(Event* event, int n) {
  if (Pseudonym* used = event->getParticipantPseudonym(n)) return used->getValue();
  Assassin* assassin = event->getParticipant(n);
  return assassin ? assassin->getPlayerName().value_or("") : "";
}

// The event's headline with its participants' placeholders filled as the pages
// fill them, in plain text: [Pn] and [pn] the name participant n is shown under
// (the pseudonym used, or the player's own name), [Nn] and [nn] the player's
// name, [Ln] and [ln] the pseudonyms the participant held at the event's time.
// For a player, all six of another player's assassin are "assassin #N".
std::string filledHeadline(Event* event) {
  const std::string headline = event->getHeadline();
  struct Shown {
    int n;
    Assassin* assassin;
    Pseudonym* used;
    bool anonymous;  // another player's assassin, seen by a player
  };
  std::vector<Shown> shown;
  event->forEachParticipant([&shown](int n, Assassin* assassin, Pseudonym* used) {
    shown.push_back({n, assassin, used, assassin && !ownership::ownsAssassin(assassin)});
  });
  // The pseudonym lists need the participants' states: built only for a headline
  // that shows one, and only of the assassins whose names are shown.
  StateMap states;
  if (headline.find("[L") != std::string::npos || headline.find("[l") != std::string::npos) {
    LightweightStateBuilder builder(event->getEventTime());
    for (const Shown& p : shown)
      if (p.assassin && !p.anonymous) builder.registerInterest(p.assassin);
    try {
      states = builder.generateState();
    } catch (const StateBuilderException&) {
      // The lists stay empty: the line still names the report.
    }
  }
  // Every participant's names are read first, whether the headline shows them or
  // not: one whose row can't be read fails the line either way. Then each key is
  // looked up as the headline names it, the texts used where their records hold
  // them: a report picker names every report of the game.
  for (const Shown& p : shown) {
    if (!p.assassin || p.anonymous || !p.assassin->playerNameText()) continue;
    if (p.used) p.used->valueText();
    for (Pseudonym* pseudonym : pseudonymsIn(states, p.assassin)) pseudonym->valueText();
  }
  std::string made;  // a value made for one key: "assassin #N" or a pseudonym list
  auto valueOf = [&](std::string_view key) -> std::optional<std::string_view> {
    if (key.empty() || std::string_view("PpNnLl").find(key[0]) == std::string_view::npos)
      return std::nullopt;
    const std::optional<int> n = Event::placeholderNumber(key);
    if (!n) return std::nullopt;
    auto p = std::find_if(shown.begin(), shown.end(), [n](const Shown& q) { return q.n == *n; });
    if (p == shown.end() || p->assassin == nullptr) return std::nullopt;
    if (p->anonymous) return made = anonymous(p->assassin);
    const std::string* real = p->assassin->playerNameText();
    if (real == nullptr) return std::nullopt;
    switch (key[0]) {
      case 'P':
      case 'p':
        return p->used ? p->used->valueText() : *real;
      case 'N':
      case 'n':
        return *real;
      default:
        made.clear();
        for (Pseudonym* pseudonym : pseudonymsIn(states, p->assassin)) {
          if (!made.empty()) made += " AKA ";
          made += pseudonym->valueText();
        }
        return made;
    }
  };
  // As on the pages, a headline grows only so far.
  return Tools::replaceWith(headline, valueOf, growthWithin(headline, kFilledHeadlineBytes));
}

std::string eventLine(Event* event) {
  std::string line;
  appendEventLine(event, line);
  return line;
}

void appendEventLine(Event* event, std::string& out) {
  if (ownership::isRootUser()) {
    event->appendPrintable(out);
    return;
  }
  out += '[';
  Tools::appendTime(out, event->getEventTime());
  out += "] ";
  out += filledHeadline(event);
}

CanonicalEntityField* eventPicker(const std::string& name, const std::string& label,
                                  const std::vector<Event*>& events, Event* chosen) {
  return new NamedRecordPicker(name, label, events, chosen,
                               [](CanonicalEntity* record, std::string& shown) {
                                 appendEventLine(static_cast<Event*>(record), shown);
                               });
}

bool blankHeadline(const std::string& headline) { return isBlank(shownText(headline)); }

void requireHeadlineFits(Event* event, const std::string& headline, const PluginMap& plugins) {
  widths::require("Headline", headline, widths::kHeadline);
  if (auto refused = filledHeadlineRefusal("Headline", event, headline, &plugins))
    throw TextLimitException(*refused);
}

void requireReportFits(Event* event, const std::string& text, Assassin* author,
                       Pseudonym* pseudonym, const PluginMap& plugins) {
  widths::requireText("Report text", text);
  if (auto refused = filledReportRefusal("Report text", event, text, author, pseudonym, &plugins))
    throw TextLimitException(*refused);
}

std::string reportLine(Report* report) {
  Event* event = report->getEvent();
  const std::string headline = event ? filledHeadline(event) : "(no event)";
  Assassin* author = report->getAssassin();
  if (author == nullptr) return "Comment on " + headline;
  // The umpire and the author see the author's name, as the report's own form does.
  const std::string by = ownership::ownsAssassin(author)
                             ? author->getPlayerName().value_or("(no player)")
                             : anonymous(author);
  return "Report by " + by + " on " + headline;
}

int64_t gameStart() {
  const std::string start = Config::getVanillaSetting("game-start-date");
  if (start.empty()) return 0;
  try {
    return Tools::unFormatTime(start);
  } catch (const TimeParseException&) {
    return 0;
  }
}

std::vector<Assassin*> participantsOf(Event* event) {
  std::vector<Assassin*> out;
  for (const auto& [n, assassin] : event->getParticipants()) out.push_back(assassin);
  return out;
}

std::optional<int> participantNumber(Event* event, Assassin* assassin) {
  for (const auto& [n, participant] : event->getParticipants())
    if (participant == assassin) return n;
  return std::nullopt;
}

bool belongsTo(Pseudonym* pseudonym, Assassin* assassin) {
  return pseudonym == nullptr || ownership::holds(assassin, pseudonym);
}

void refusePseudonym(cgi::CGI& request, Pseudonym* pseudonym, Assassin* assassin) {
  if (!ownership::ownsPseudonym(pseudonym)) {
    ownership::refuse(request);
    return;
  }
  refuseValue(request, "The pseudonym " + cgi::escapeHTML(pseudonym->getValue()) +
                           " is not one of " +
                           (assassin ? printable(assassin) : std::string("a comment's")) + "'s.");
}

std::vector<Event*> eventsToEdit() {
  std::vector<Event*> events = listing::ownEvents();
  if (ownership::isRootUser()) return events;
  std::erase_if(events, [](Event* event) { return !ownership::ownsEvent(event); });
  return events;
}

std::vector<Event*> eventsToReportOn() {
  // A player may report on any event they see, but their picker offers their own:
  // a list of the whole game would grow with it. Another visible event is
  // reported on from its own address (add-report,<id>).
  return eventsToEdit();
}

std::vector<Report*> reportsToEdit() {
  if (ownership::isRootUser()) {
    listing::reports();
    return Report::getAllReports();
  }
  // Their own events first, so that most reports find their event in memory.
  listing::ownEvents();
  std::vector<Report*> reports = Report::getReportsBy(ownership::ownAssassins());
  std::erase_if(reports, [](Report* report) { return !ownership::ownsReport(report); });
  return reports;
}

std::vector<Assassin*> authorsToOffer() {
  if (!ownership::isRootUser()) return ownership::ownAssassins();
  listing::assassins();
  return Assassin::getAllAssassinsOrderByRealName();
}

std::vector<Assassin*> authorsToOffer(std::vector<Assassin*> assassins) {
  if (ownership::isRootUser()) return assassins;
  // A player may report on an event they only saw: their own participants come
  // first, then their other assassins, as bystanders.
  std::erase_if(assassins, [](Assassin* assassin) { return !ownership::ownsAssassin(assassin); });
  for (Assassin* own : ownership::ownAssassins())
    if (std::find(assassins.begin(), assassins.end(), own) == assassins.end())
      assassins.push_back(own);
  return assassins;
}

}  // namespace eventsteps
}  // namespace oxmere
