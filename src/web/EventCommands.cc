// The event, report and participant commands of the web program. Each is a short
// dialogue of forms; the step travels in "pass" (or a marker field), the records
// chosen so far in their stored reference form.
//
// These commands are open to every logged-in player, so that players can record
// their own events and reports. A player who is not the root user may touch only
// their own records (see Ownership.h); every check runs before anything is changed,
// so a refused request leaves no row behind. Posted records are checked against
// each other too (a victim must be in the event, a pseudonym must be its
// assassin's): a form only offers matching ones, but a request can carry anything.
// Record texts written into a page are escaped: players type them.
#include "web/umpirecgi.h"

#include <algorithm>
#include <stdexcept>

#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "cgi/CheckBox.h"
#include "cgi/DisplayField.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/SubmitButton.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/Exception.h"
#include "exceptions/StateBuilderException.h"
#include "forms/CanonicalEntityField.h"
#include "forms/HTMLForm.h"
#include "forms/MultipleCanonicalEntityField.h"
#include "plugin/OptionQuestion.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/EventViewer.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/Death.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "state/StateMap.h"
#include "store/ColumnWidths.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using web::paragraph;
using web::recordOf;
using web::refresh;
using web::textOf;
using web::ticked;

// A positional value counts only when it is there and not empty.
std::optional<std::string> positional(const ParamMap& params, const std::string& n) {
  std::optional<std::string> value = textOf(params, n);
  if (value && value->empty()) return std::nullopt;
  return value;
}

int decimal(const std::string& text) { return parseWholeOrThrow<int, NumberRule::kSigned>(text); }

// A step cannot go on without the record: the request ends in the error page.
template <class R>
R* requiredRecord(const ParamMap& params, const std::string& key) {
  if (R* record = recordOf<R>(params, key)) return record;
  throw Exception("No " + key + " was given, or it names no such record");
}

std::string printable(CanonicalEntity* record) { return cgi::escapeHTML(record->getPrintable()); }

std::string playerName(Assassin* assassin) {
  return cgi::escapeHTML(assassin->getPlayerName().value_or(""));
}

// More would be no game event; the cap also bounds what one request can write.
constexpr int kMaxParticipants = 100;

// The signed event of a player's add-event dialogue travels in this field.
const char* const kEventSignature = "eventsig";

// The place a participant field's suffix gives ("assassin" + "3": 3), written the
// one way the forms write it, so no two fields give one participant number.
std::optional<int> participantPlace(const std::string& suffix) {
  if (suffix.empty() || (suffix.size() > 1 && suffix[0] == '0')) return std::nullopt;
  std::optional<int> place = parseWhole<int, NumberRule::kExact>(suffix);
  if (!place || *place < 0 || *place >= kMaxParticipants || suffix[0] == '-') return std::nullopt;
  return place;
}

// A stored reference can name a row that does not exist; an assassin row always
// names its player.
bool storedAssassin(Assassin* assassin) {
  return assassin->getId() != 0 && assassin->getPlayer() != nullptr;
}

std::string noSuchAssassin(Assassin* assassin) {
  return "There is no assassin numbered " + std::to_string(assassin->getId()) + ".";
}

// A posted value that does not fit the records it came with. Nothing has been
// changed when this is called.
void refuseValue(cgi::CGI& request, const std::string& why) {
  paragraph(request, "   " + why + " Nothing was changed.");
}

void refreshToEvent(cgi::CGI& request, Event* event) {
  refresh(request, "2; URL=umpire.cgi?edit-event," + std::to_string(event->getId()));
}

StateMap statesOf(const std::vector<Assassin*>& assassins) {
  LightweightStateBuilder builder(Tools::getNowTime());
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

std::vector<Assassin*> participantsOf(Event* event) {
  std::vector<Assassin*> out;
  for (const auto& [n, assassin] : event->getParticipants()) out.push_back(assassin);
  return out;
}

// The participant number of the assassin in the event; nullopt when it takes no part.
std::optional<int> participantNumber(Event* event, Assassin* assassin) {
  for (const auto& [n, participant] : event->getParticipants())
    if (participant == assassin) return n;
  return std::nullopt;
}

bool belongsTo(Pseudonym* pseudonym, Assassin* assassin) {
  return pseudonym == nullptr || ownership::holds(assassin, pseudonym);
}

std::string notTheirs(Pseudonym* pseudonym, Assassin* assassin) {
  return "The pseudonym " + cgi::escapeHTML(pseudonym->getValue()) + " is not one of " +
         (assassin ? printable(assassin) : std::string("a comment's")) + "'s.";
}

// What a player may pick from: only their own records. The root user sees all.
std::vector<Event*> eventsToEdit() {
  std::vector<Event*> events = Event::getAllEventsWithHeadline();
  if (ownership::isRootUser()) return events;
  std::erase_if(events, [](Event* event) { return !ownership::ownsEvent(event); });
  return events;
}

std::vector<Event*> eventsToReportOn() {
  std::vector<Event*> events = Event::getAllEventsWithHeadline();
  std::erase_if(events, [](Event* event) { return !ownership::seesEvent(event); });
  return events;
}

std::vector<Assassin*> authorsToOffer(std::vector<Assassin*> assassins) {
  if (ownership::isRootUser()) return assassins;
  std::erase_if(assassins, [](Assassin* assassin) { return !ownership::ownsAssassin(assassin); });
  return assassins;
}

// Every plugin's questions about the event, in the plugin map's order.
QuestionRound eventQuestions(const PluginMap& plugins, Event* event, const ViewMap& views) {
  QuestionRound round;
  const EventViewer view(event);
  for (const auto& [name, plugin] : plugins) round.add(plugin, plugin->getQuestions(view, views));
  return round;
}

void showEventQuestions(cgi::CGI& request, const std::string& target, const QuestionRound& round,
                        Event* event) {
  HTMLForm form(target, "Answer");
  form.addField(new cgi::HiddenField("pass", "5"));
  if (!round.empty()) round.addFields(form);
  Event::commitAll();
  form.addField(new cgi::HiddenField("event", event->toString()));
  if (!ownership::isRootUser())
    form.addField(new cgi::HiddenField(kEventSignature, ownership::eventSignature(event)));
  form.display(request);
}

// Steps 4 and 5 of add-event: the umpire may go on with any event, a player only
// with the one their own step 3 made (its signature came with that step's form).
bool mayContinue(Event* event, const ParamMap& params) {
  if (ownership::isRootUser()) return true;
  return ownership::ownsEvent(event) &&
         ownership::signedForUser(event, textOf(params, kEventSignature).value_or(""));
}

// Sets the answer an untouched umpire's form would post for the question and
// returns it as shown; the empty text when the question is left unanswered.
std::string answerAsProposed(Question& question) {
  if (auto* yesNo = dynamic_cast<YesNoQuestion*>(&question)) {
    yesNo->setAnswer(yesNo->getDefault());
    return yesNo->getDefault() ? "yes" : "no";
  }
  if (auto* text = dynamic_cast<TextQuestion*>(&question)) {
    text->setAnswer(text->getDefault());
    return text->getDefault();
  }
  if (auto* option = dynamic_cast<OptionQuestion*>(&question)) {
    const int count = static_cast<int>(option->getOptions().size());
    // A drop-down without a default posts its first option.
    const int chosen = option->getDefault() < 0 ? 0 : option->getDefault();
    if (chosen >= count) return "";
    option->setAnswer(chosen);
    return OptionQuestion::printable(option->getOptions()[static_cast<size_t>(chosen)]);
  }
  return "";
}

}  // namespace

void umpirecgi::addEventCommand(cgi::CGI& request, const PluginMap& plugins,
                                const ParamMap& params) {
  addEvent(request, plugins, params, false);
}

void umpirecgi::addEventWithReportCommand(cgi::CGI& request, const PluginMap& plugins,
                                          const ParamMap& params) {
  if (Event* event = addEvent(request, plugins, params, true))
    addReport(request, event, plugins, params);
}

void umpirecgi::addReportCommand(cgi::CGI& request, const PluginMap& plugins,
                                 const ParamMap& params) {
  addReport(request, nullptr, plugins, params);
}

Event* umpirecgi::addEvent(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params,
                           bool withReport) {
  const std::string target =
      withReport ? "umpire.cgi?add-event-with-report" : "umpire.cgi?add-event";
  const std::optional<std::string> pass = textOf(params, "pass");
  const std::string heading = "<h3>Add a new event</h3>";

  if (pass == "3") {
    // Everything posted is read and checked before the event exists, so a refused
    // request stores nothing.
    struct Chosen {
      int number;
      Assassin* assassin;
      Pseudonym* pseudonym;
    };
    const bool root = ownership::isRootUser();
    std::vector<Chosen> chosen;
    for (const auto& [key, value] : params) {
      if (key.rfind("assassin", 0) != 0) continue;
      const std::string n = key.substr(8);
      const std::optional<int> place = participantPlace(n);
      if (!place) {
        refuseValue(request, "The field " + cgi::escapeHTML(key) +
                                 " names no participant: its number must be written plainly "
                                 "and be below " +
                                 std::to_string(kMaxParticipants) + ".");
        return nullptr;
      }
      Assassin* assassin = requiredRecord<Assassin>(params, key);
      if (!storedAssassin(assassin)) {
        refuseValue(request, noSuchAssassin(assassin));
        return nullptr;
      }
      Pseudonym* pseudonym =
          ticked(params, "nopseud" + n) ? nullptr : recordOf<Pseudonym>(params, "pseudonym" + n);
      if (!belongsTo(pseudonym, assassin)) {
        refuseValue(request, notTheirs(pseudonym, assassin));
        return nullptr;
      }
      for (const Chosen& earlier : chosen) {
        if (earlier.assassin == assassin) {
          refuseValue(request, printable(assassin) + " is chosen twice.");
          return nullptr;
        }
      }
      chosen.push_back({*place + 1, assassin, pseudonym});
    }
    const int64_t time = Tools::unFormatTime(textOf(params, "event-time").value_or(""));
    // A player records what happened to them: in the open, and not ahead of time.
    if (!root && !(ticked(params, "active") && ticked(params, "visible"))) {
      refuseValue(request, "An event you add is active and visible.");
      return nullptr;
    }
    if (!root && time > Tools::getNowTime()) {
      refuseValue(request, "An event you add cannot be dated after now (" +
                               Tools::formatTime(Tools::getNowTime()) + ").");
      return nullptr;
    }
    const std::string headline = textOf(params, "headline").value_or("");
    if (auto tooLong = widths::refusal("Headline", headline, widths::kHeadline)) {
      refuseValue(request, cgi::escapeHTML(*tooLong));
      return nullptr;
    }
    // A player's event must stay theirs, or they could not go on to its deaths.
    if (!root &&
        (headline.empty() || std::none_of(chosen.begin(), chosen.end(), [](const Chosen& c) {
           return ownership::ownsAssassin(c.assassin);
         }))) {
      refuseValue(request,
                  "An event you add needs a headline and one of your own assassins among "
                  "those involved.");
      return nullptr;
    }

    Event* event = new Event();
    for (const Chosen& c : chosen) event->setParticipant(c.number, c.assassin, c.pseudonym);
    event->setEventTime(time);
    event->setHeadline(headline);
    event->setActive(ticked(params, "active"));
    event->setVisible(ticked(params, "visible"));
    request.out(heading);
    paragraph(request, "Add Death");
    HTMLForm form(target, "No More Deaths");
    form.addField(new cgi::HiddenField("pass", "4"));
    const std::vector<Assassin*> participants = participantsOf(event);
    form.addField(new CanonicalEntityField("victim", "Select victim:", participants, nullptr));
    form.addField(new CanonicalEntityField("killer", "Select killer:", participants, nullptr));
    Event::commitAll();
    form.addField(new cgi::HiddenField("event", event->toString()));
    if (!root)
      form.addField(new cgi::HiddenField(kEventSignature, ownership::eventSignature(event)));
    form.addField(new cgi::SubmitButton("submit", "Add Death"));
    form.display(request);
    return nullptr;
  }

  if (pass == "4") {
    Event* event = requiredRecord<Event>(params, "event");
    if (!mayContinue(event, params)) {
      ownership::refuse(request);
      return nullptr;
    }
    if (textOf(params, "submit") == "Add Death") {
      Assassin* victim = requiredRecord<Assassin>(params, "victim");
      Assassin* killer = requiredRecord<Assassin>(params, "killer");
      for (Assassin* assassin : {victim, killer}) {
        if (!participantNumber(event, assassin)) {
          refuseValue(request, printable(assassin) + " takes no part in this event.");
          return nullptr;
        }
      }
      if (!ownership::ownsAssassin(victim) && !ownership::ownsAssassin(killer)) {
        refuseValue(request,
                    "A death you add has one of your own assassins as its killer or victim.");
        return nullptr;
      }
      event->addStateChange(new Death(killer, victim));
      Event::commitAll();
      request.out(heading);
      paragraph(request, "Added kill of " + printable(victim) + " by " + printable(killer) + ".");
      paragraph(request, "Add Death, Submit Form to continue without adding another death");
      HTMLForm form(target, "No More Deaths");
      form.addField(new cgi::HiddenField("event", event->toString()));
      if (!ownership::isRootUser())
        form.addField(new cgi::HiddenField(kEventSignature, ownership::eventSignature(event)));
      form.addField(new cgi::HiddenField("pass", "4"));
      const std::vector<Assassin*> participants = participantsOf(event);
      form.addField(new CanonicalEntityField("victim", "Select victim:", participants, nullptr));
      form.addField(new CanonicalEntityField("killer", "Select killer:", participants, nullptr));
      form.addField(new cgi::SubmitButton("submit", "Add Death"));
      form.display(request);
      return nullptr;
    }
    request.out(heading);
    if (!ownership::isRootUser()) {
      // The plugins' questions are the umpire's to answer; a player's event gets
      // the answers the umpire's form proposes, applied and shown in step 5.
      paragraph(request,
                "   Event added. The plugins' questions about it take the answers the "
                "umpire's form proposes; Answer applies them.");
      showEventQuestions(request, target, QuestionRound(), event);
      return nullptr;
    }
    const ViewMap views = viewerifyStateMap(statesOf(participantsOf(event)));
    paragraph(request, "   Event added, Additional Questions:");
    showEventQuestions(request, target, eventQuestions(plugins, event, views), event);
    return nullptr;
  }

  if (pass == "5") {
    Event* event = requiredRecord<Event>(params, "event");
    if (!mayContinue(event, params)) {
      ownership::refuse(request);
      return nullptr;
    }
    const ViewMap views = viewerifyStateMap(statesOf(participantsOf(event)));
    if (!ownership::isRootUser()) {
      // Whatever answers or question seeds were posted, the proposals stand.
      const QuestionRound round = eventQuestions(plugins, event, views);
      const EventViewer view(event);
      std::vector<std::string> applied;
      for (const auto& [name, plugin] : plugins) {
        const QuestionList* asked = round.get(plugin);
        if (!asked) {
          plugin->returnQuestions(view, views, QuestionList());
          continue;
        }
        for (const std::shared_ptr<Question>& question : *asked) {
          if (!question) continue;
          const std::string answer = answerAsProposed(*question);
          applied.push_back(cgi::escapeHTML(question->getLabel()) + " " + cgi::escapeHTML(answer));
        }
        plugin->returnQuestions(view, views, *asked);
      }
      Event::commitAll();
      request.out(heading);
      paragraph(request,
                "  New event added successfully. All statechange events added. All questions "
                "asked.");
      if (!applied.empty()) {
        paragraph(request, "  The plugins' questions were answered as the umpire's form proposes:");
        request.out("<ul>");
        for (const std::string& line : applied) request.out("   <li>" + line + "</li>");
        request.out("</ul>");
      }
      if (!withReport) refreshToEvent(request, event);
      return event;
    }
    // The answering request must draw what the asking one drew.
    QuestionRound::restore(params, plugins);
    QuestionRound round = eventQuestions(plugins, event, views);
    if (!round.answer(params)) {
      // Nothing was answered: the umpire sees the questions as they stand now.
      request.out(heading);
      paragraph(request, "   " + round.problem());
      showEventQuestions(request, target, round, event);
      return nullptr;
    }
    const EventViewer view(event);
    for (const auto& [name, plugin] : plugins) {
      const QuestionList* answered = round.get(plugin);
      plugin->returnQuestions(view, views, answered ? *answered : QuestionList());
    }
    Event::commitAll();
    request.out(heading);
    paragraph(request,
              "  New event added successfully. All statechange events added. All questions asked.");
    if (!withReport) refreshToEvent(request, event);
    return event;
  }

  if (pass == "2") {
    std::vector<Assassin*> assassins;
    auto it = params.find("assassins");
    if (it != params.end()) {
      if (const auto* list = std::get_if<std::vector<ParamItem>>(&it->second)) {
        for (const ParamItem& item : *list) {
          if (const auto* record = std::get_if<CanonicalEntity*>(&item))
            if (auto* assassin = dynamic_cast<Assassin*>(*record)) assassins.push_back(assassin);
        }
      } else if (auto* assassin = recordOf<Assassin>(params, "assassins")) {
        assassins.push_back(assassin);
      }
    }
    if (assassins.size() > static_cast<size_t>(kMaxParticipants)) {
      refuseValue(request,
                  "An event has at most " + std::to_string(kMaxParticipants) + " participants.");
      return nullptr;
    }
    const StateMap states = statesOf(assassins);
    request.out(heading);
    paragraph(request, "Select Pseudonyms");
    HTMLForm form(target, "Add");
    form.addField(new cgi::HiddenField("pass", "3"));
    for (size_t i = 0; i < assassins.size(); i++) {
      const std::string n = std::to_string(i);
      form.addField(new cgi::HiddenField("assassin" + n, assassins[i]->toString()));
      form.addField(new CanonicalEntityField(
          "pseudonym" + n, std::to_string(i + 1) + "." + assassins[i]->getPlayerName().value_or(""),
          pseudonymsIn(states, assassins[i]), nullptr));
      form.addField(new cgi::CheckBox("nopseud" + n, "Use Real Name", false));
    }
    form.addField(
        new cgi::TextField("event-time", "Event Time:", Tools::formatTime(Tools::getNowTime())));
    form.addField(new cgi::TextField(
        "headline", "Headline:", Config::getConfig("vanilla", "default-headline").value_or("")));
    if (ownership::isRootUser()) {
      form.addField(new cgi::CheckBox("active", "Make Active?", true));
      form.addField(new cgi::CheckBox("visible", "Make Visible?", true));
    } else {
      form.addField(new cgi::DisplayField("Make Active?", "yes"));
      form.addField(new cgi::DisplayField("Make Visible?", "yes"));
      form.addField(new cgi::HiddenField("active", "on"));
      form.addField(new cgi::HiddenField("visible", "on"));
    }
    form.display(request);
    return nullptr;
  }

  listing::assassins();
  request.out(heading);
  paragraph(request, "Select the assassins involved in the event: ");
  HTMLForm form(target, "Add");
  form.addField(new MultipleCanonicalEntityField(
      "assassins", "", Assassin::getAllAssassinsOrderByRealName(), nullptr));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
  return nullptr;
}

void umpirecgi::editEvent(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string target = "umpire.cgi?edit-event";
  const bool root = ownership::isRootUser();
  if (params.count("update")) {
    Event* event = requiredRecord<Event>(params, "event");
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
    const std::string headline = textOf(params, "headline").value_or("");
    if (auto tooLong = widths::refusal("Headline", headline, widths::kHeadline)) {
      refuseValue(request, cgi::escapeHTML(*tooLong));
      return;
    }
    // The time and the flags are the umpire's: a player's form only shows them.
    if (root) {
      const int64_t time = Tools::unFormatTime(textOf(params, "time").value_or(""));
      event->setEventTime(time);
    }
    event->setHeadline(headline);
    if (root) {
      event->setActive(ticked(params, "active"));
      event->setVisible(ticked(params, "visible"));
    }
    Event::commitAll();
    paragraph(request, "   Event updated.");
    refreshToEvent(request, event);
    return;
  }

  Event* event = recordOf<Event>(params, "event");
  if (!event) {
    if (std::optional<std::string> number = positional(params, "1")) {
      int id = decimal(*number);
      // Pages show an event's number as its id plus this offset.
      if (textOf(params, "2") == "public")
        id -= Config::getConfigInt("vanilla", "obscurity-offset");
      event = Event::getByID(id);
    }
  }

  if (!event) {
    listing::events();
    paragraph(request, "   Select the Event to edit.");
    HTMLForm form(target, "Edit");
    form.addField(new CanonicalEntityField("event", "Event:", eventsToEdit(), nullptr));
    form.display(request);
    return;
  }
  if (!ownership::ownsEvent(event)) {
    ownership::refuse(request);
    return;
  }

  paragraph(request,
            "   Edit the event details, and click below to alter participants and reports.");
  HTMLForm form(target, "Edit");
  form.addField(new cgi::TextField("headline", "Headline: ", event->getHeadline(), 60));
  const std::string time = Tools::formatTime(event->getEventTime());
  if (root) {
    form.addField(new cgi::TextField("time", "Event Time: ", time));
    form.addField(new cgi::CheckBox("active", "Active: ", event->isActive()));
    form.addField(new cgi::CheckBox("visible", "Visible: ", event->isVisible()));
  } else {
    form.addField(new cgi::DisplayField("Event Time: ", time));
    form.addField(new cgi::DisplayField("Active: ", event->isActive() ? "yes" : "no"));
    form.addField(new cgi::DisplayField("Visible: ", event->isVisible() ? "yes" : "no"));
  }
  form.addField(new cgi::HiddenField("event", event->toString()));
  form.addField(new cgi::HiddenField("update", "true"));
  form.display(request);

  const std::string id = std::to_string(event->getId());
  request.out("<h4>Participants</h4>");
  request.out("<ul>");
  const std::map<int, Pseudonym*> pseudonyms = event->getParticipantPseudonyms();
  for (const auto& [n, assassin] : event->getParticipants()) {
    auto used = pseudonyms.find(n);
    const std::string as =
        used != pseudonyms.end() && used->second ? printable(used->second) : playerName(assassin);
    const std::string number = std::to_string(n);
    request.out(" <li>" + number + ". " + printable(assassin) + " as " + as + " [");
    printlink(request, "editps" + number,
              "umpire.cgi?change-participant-pseudonym," + id + "," + number, "Change");
    request.out("]</li>");
  }
  request.out(" <li>");
  printlink(request, "addp", "umpire.cgi?add-participant," + id, "Add Participant");
  request.out(" </li>");
  request.out("</ul>");
  request.out("<h4>Reports</h4>");
  request.out("<ul>");
  for (Report* report : event->getReports()) {
    const std::string rid = std::to_string(report->getId());
    Assassin* author = report->getAssassin();
    const bool bystander = author != nullptr && !participantNumber(event, author);
    request.out(" <li>" + printable(report) + (bystander ? " (by a bystander)" : "") + " [");
    printlink(request, "rep" + rid, "umpire.cgi?edit-report," + rid, "Edit");
    request.out("]</li>");
  }
  request.out(" <li>");
  printlink(request, "addr", "umpire.cgi?add-report," + id, "Add New Report");
  request.out(" </li>");
  request.out("</ul>");
}

void umpirecgi::addParticipant(cgi::CGI& request, const PluginMap& plugins,
                               const ParamMap& params) {
  const std::string target = "umpire.cgi?add-participant";
  const std::optional<std::string> pass = textOf(params, "pass");

  if (pass == "2" || pass == "3") {
    Assassin* assassin = requiredRecord<Assassin>(params, "assassin");
    Event* event = requiredRecord<Event>(params, "event");
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
    if (!storedAssassin(assassin)) {
      refuseValue(request, noSuchAssassin(assassin));
      return;
    }
    if (event->getParticipants().size() >= static_cast<size_t>(kMaxParticipants)) {
      refuseValue(request,
                  "An event has at most " + std::to_string(kMaxParticipants) + " participants.");
      return;
    }
    // One row per assassin and event: a second would fail at the write.
    if (std::optional<int> n = participantNumber(event, assassin)) {
      refuseValue(request, printable(assassin) + " is already participant " + std::to_string(*n) +
                               " of this event.");
      return;
    }
    if (pass == "2") {
      const std::vector<Pseudonym*> pseudonyms = currentPseudonyms(assassin);
      request.out("<h3>Add Participant to Event</h3>");
      paragraph(request, "  Select Pseudonym for Participant:");
      HTMLForm form(target, "Add");
      form.addField(new cgi::HiddenField("pass", "3"));
      form.addField(new cgi::HiddenField("assassin", assassin->toString()));
      form.addField(new cgi::HiddenField("event", event->toString()));
      form.addField(new CanonicalEntityField("pseudonym", "Pseudonym:", pseudonyms, nullptr));
      form.addField(new cgi::CheckBox("nopseud", "Use Real Name", false));
      form.display(request);
      return;
    }
    Pseudonym* pseudonym =
        ticked(params, "nopseud") ? nullptr : recordOf<Pseudonym>(params, "pseudonym");
    if (!belongsTo(pseudonym, assassin)) {
      refuseValue(request, notTheirs(pseudonym, assassin));
      return;
    }
    event->setParticipant(event->getMaxParticipantID() + 1, assassin, pseudonym);
    try {
      Event::commitAll();
    } catch (const AssassinSQLException&) {
      // Another run added the same assassin since the check above: the table's key
      // refuses the second row. The write rolled back; what the table holds now says
      // which it was.
      event->readDetails(Event::READPARTICIPANTS);
      std::optional<int> n = participantNumber(event, assassin);
      if (!n) throw;
      refuseValue(request, printable(assassin) + " is already participant " + std::to_string(*n) +
                               " of this event.");
      return;
    }
    request.out("<h3>Add Participant to Event</h3>");
    paragraph(request, "  Participant Successfully Added");
    refreshToEvent(request, event);
    return;
  }

  listing::assassins();
  HTMLForm form(target, "Add");
  if (std::optional<std::string> number = positional(params, "1")) {
    Event* event = Event::getByID(decimal(*number));
    if (!event) throw Exception("No event has the id " + *number);
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
    form.addField(new cgi::DisplayField("Event:", printable(event)));
    form.addField(new cgi::HiddenField("event", event->toString()));
  } else {
    listing::events();
    form.addField(new CanonicalEntityField("event", "Event:", eventsToEdit(), nullptr));
  }
  form.addField(new CanonicalEntityField(
      "assassin", "Participant:", Assassin::getAllAssassinsOrderByRealName(), nullptr));
  form.addField(new cgi::HiddenField("pass", "2"));
  request.out("<h3>Add a participant in an Event</h3>");
  paragraph(request, "  Select Event to add participant to and assassin to add:");
  form.display(request);
}

void umpirecgi::addReport(cgi::CGI& request, Event* event, const PluginMap& plugins,
                          const ParamMap& params) {
  const std::string target = "umpire.cgi?add-report";
  const std::optional<std::string> pass = textOf(params, "pass");
  const bool root = ownership::isRootUser();

  if (pass == "2") {
    Event* posted = requiredRecord<Event>(params, "event");
    const bool comment = ticked(params, "comment");
    HTMLForm form(target, "Add");
    if (comment) {
      // Comments are the umpire's voice.
      if (!root) {
        ownership::refuse(request);
        return;
      }
      request.out("<h3>Add Report</h3>");
      paragraph(request, "  Adding Comment:");
    } else {
      Assassin* assassin = requiredRecord<Assassin>(params, "assassin");
      if (!ownership::ownsAssassin(assassin) || !ownership::seesEvent(posted)) {
        ownership::refuse(request);
        return;
      }
      const std::vector<Pseudonym*> pseudonyms = currentPseudonyms(assassin);
      request.out("<h3>Add Report</h3>");
      if (!participantNumber(posted, assassin))
        paragraph(request, "  " + printable(assassin) +
                               " takes no part in this event; the report is marked as a "
                               "bystander's.");
      paragraph(request, "  Select Pseudonym for Assassin:");
      form.addField(new cgi::HiddenField("assassin", assassin->toString()));
      form.addField(new CanonicalEntityField("pseudonym", "", pseudonyms, nullptr));
      form.addField(new cgi::CheckBox("nopseud", "Use Real Name", false));
    }
    form.addField(new cgi::HiddenField("pass", "3"));
    form.addField(new cgi::HiddenField("event", posted->toString()));
    form.addField(new cgi::TextArea("report", "Report:", "Report Text goes here", 80, 25));
    form.display(request);
    return;
  }

  if (pass == "3") {
    Event* posted = requiredRecord<Event>(params, "event");
    Assassin* author = recordOf<Assassin>(params, "assassin");
    // A report without an author is a comment, which only the umpire writes.
    if ((!root && author == nullptr) || !ownership::seesEvent(posted) ||
        !ownership::ownsAssassin(author)) {
      ownership::refuse(request);
      return;
    }
    Pseudonym* pseudonym =
        ticked(params, "nopseud") ? nullptr : recordOf<Pseudonym>(params, "pseudonym");
    if (!belongsTo(pseudonym, author)) {
      refuseValue(request, notTheirs(pseudonym, author));
      return;
    }
    request.out("<h3>Add Report</h3>");
    paragraph(request, "  Report/Comment Successfully Added");
    Report* report = new Report();
    report->setAssassin(author);
    report->setPseudonym(pseudonym);
    report->setText(textOf(params, "report").value_or(""));
    posted->addReport(report);
    Event::commitAll();
    refreshToEvent(request, posted);
    return;
  }

  listing::assassins();
  request.out("<h3>Add a report</h3>");
  paragraph(request, "  Select Event to add report to and reporting assassin:");
  HTMLForm form(target, "Add");
  std::optional<std::string> number = positional(params, "1");
  if (!event && number) {
    Event* chosen = Event::getByID(decimal(*number));
    if (!chosen) throw Exception("No event has the id " + *number);
    if (!ownership::seesEvent(chosen)) {
      ownership::refuse(request);
      return;
    }
    form.addField(new cgi::DisplayField("Event:", printable(chosen)));
    form.addField(new cgi::HiddenField("event", chosen->toString()));
    form.addField(new CanonicalEntityField(
        "assassin", "Assassin:", authorsToOffer(participantsOf(chosen)), nullptr));
  } else {
    listing::events();
    form.addField(new CanonicalEntityField("event", "Event:", eventsToReportOn(), event));
    form.addField(new CanonicalEntityField(
        "assassin", "Assassin:", authorsToOffer(Assassin::getAllAssassinsOrderByRealName()),
        nullptr));
  }
  if (root) form.addField(new cgi::CheckBox("comment", "Add Comment:", false));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

void umpirecgi::changeParticipantPseudonym(cgi::CGI& request, const PluginMap& plugins,
                                           const ParamMap& params) {
  const std::string target = "umpire.cgi?change-participant-pseudonym";
  const std::string submit = "Change Pseudonym";
  int step = 0;
  Event* event = nullptr;
  Assassin* assassin = nullptr;
  Pseudonym* chosen = nullptr;
  if (std::optional<std::string> pass = textOf(params, "pass")) {
    step = decimal(*pass);
    event = recordOf<Event>(params, "event");
    assassin = recordOf<Assassin>(params, "assassin");
    chosen = recordOf<Pseudonym>(params, "pseudonym");
  } else if (std::optional<std::string> id = positional(params, "1")) {
    event = Event::getByID(decimal(*id));
    step = 1;
    if (std::optional<std::string> n = positional(params, "2")) {
      if (event) assassin = event->getParticipant(decimal(*n));
      step = 2;
    }
  }

  if (step >= 1 && step <= 3) {
    if (!event) throw Exception("No event was given, or it names no such record");
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
  }
  std::optional<int> number;
  if (step == 2 || step == 3) {
    if (!assassin) throw Exception("No participant was given, or it names no such record");
    number = participantNumber(event, assassin);
    if (!number)
      throw Exception(assassin->getPrintable() + " takes no part in event " +
                      std::to_string(event->getId()));
    // Another player's row in a shared event stays theirs.
    if (!ownership::ownsAssassin(assassin)) {
      ownership::refuse(request);
      return;
    }
  }

  request.out("<h3>Change Pseudonym used in an Event</h3>");
  HTMLForm form(target, submit);
  switch (step) {
    case 0:
      listing::events();
      paragraph(request, "  Select Event:");
      form.addField(new CanonicalEntityField("event", "Event:", eventsToEdit(), nullptr));
      form.addField(new cgi::HiddenField("pass", "1"));
      form.display(request);
      return;
    case 1:
      paragraph(request, "  Select Participant:");
      form.addField(new cgi::DisplayField("Event:", printable(event)));
      form.addField(new cgi::HiddenField("event", event->toString()));
      form.addField(new CanonicalEntityField(
          "assassin", "Participant:", authorsToOffer(participantsOf(event)), nullptr));
      form.addField(new cgi::HiddenField("pass", "2"));
      form.display(request);
      return;
    case 2: {
      paragraph(request, "  Select Pseudonym:");
      const std::vector<Pseudonym*> pseudonyms = currentPseudonyms(assassin);
      Pseudonym* current = event->getParticipantPseudonym(*number);
      form.addField(new cgi::DisplayField("Event:", printable(event)));
      form.addField(new cgi::HiddenField("event", event->toString()));
      form.addField(new cgi::DisplayField("Participant:", printable(assassin)));
      form.addField(new cgi::HiddenField("assassin", assassin->toString()));
      form.addField(new CanonicalEntityField("pseudonym", "Pseudonym:", pseudonyms, current));
      form.addField(new cgi::CheckBox("nopseudonym", "Use Real Name:", current == nullptr));
      form.addField(new cgi::HiddenField("pass", "3"));
      form.display(request);
      return;
    }
    case 3: {
      Pseudonym* pseudonym = ticked(params, "nopseudonym") ? nullptr : chosen;
      if (!belongsTo(pseudonym, assassin)) {
        refuseValue(request, notTheirs(pseudonym, assassin));
        return;
      }
      refreshToEvent(request, event);
      paragraph(request, "  Pseudonym Successfully Changed.");
      event->setParticipantPseudonym(*number, pseudonym);
      Event::commitAll();
      return;
    }
    default:
      return;
  }
}

void umpirecgi::editReport(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string target = "umpire.cgi?edit-report";
  const std::optional<std::string> pass = textOf(params, "pass");
  const std::optional<std::string> number = positional(params, "1");

  if (pass == "2" || number) {
    Report* report = recordOf<Report>(params, "report");
    if (!report && number) report = Report::getByRid(decimal(*number));
    if (!report) throw Exception("No report was given, or it names no such record");
    if (!ownership::ownsReport(report)) {
      ownership::refuse(request);
      return;
    }
    Assassin* author = report->getAssassin();
    const std::vector<Pseudonym*> pseudonyms =
        author ? currentPseudonyms(author) : std::vector<Pseudonym*>();
    request.out("<h3>Edit Report</h3>");
    paragraph(request, author ? "  Report by " + playerName(author) + ":" : "  Comment:");
    HTMLForm form(target, "Edit");
    form.addField(new cgi::HiddenField("pass", "3"));
    form.addField(new cgi::HiddenField("report", report->toString()));
    if (author) {
      form.addField(new CanonicalEntityField("pseudonym", "Choose Pseudonym:", pseudonyms,
                                             report->getPseudonym()));
      form.addField(
          new cgi::CheckBox("nopseud", "Use Real Name", report->getPseudonym() == nullptr));
    }
    form.addField(new cgi::TextArea("text", "Report:", report->getText(), 80, 25));
    form.display(request);
    return;
  }

  if (pass == "3") {
    Report* report = requiredRecord<Report>(params, "report");
    if (!ownership::ownsReport(report)) {
      ownership::refuse(request);
      return;
    }
    Pseudonym* pseudonym =
        ticked(params, "nopseud") ? nullptr : recordOf<Pseudonym>(params, "pseudonym");
    if (!belongsTo(pseudonym, report->getAssassin())) {
      refuseValue(request, notTheirs(pseudonym, report->getAssassin()));
      return;
    }
    request.out("<h3>Edit Report</h3>");
    paragraph(request, "  Report Updated");
    report->setPseudonym(pseudonym);
    // A request without the text keeps it rather than emptying the report.
    if (std::optional<std::string> text = textOf(params, "text")) report->setText(*text);
    refresh(request, "2; URL=umpire.cgi");
    Report::commitAll();
    return;
  }

  request.out("<h3>Edit a report</h3>");
  paragraph(request, "  Select Report to edit:");
  listing::reports();
  std::vector<Report*> reports = Report::getAllReports();
  if (!ownership::isRootUser())
    std::erase_if(reports, [](Report* report) { return !ownership::ownsReport(report); });
  HTMLForm form(target, "Edit");
  form.addField(new CanonicalEntityField("report", "Report:", reports, nullptr));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

}  // namespace oxmere
