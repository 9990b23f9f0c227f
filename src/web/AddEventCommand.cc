// add-event and add-event-with-report: the dialogue that records an event with its
// participants, its deaths and the plugins' questions. A player's event is theirs
// alone: steps 4 and 5 go on only with the event their own step 3 made, within the
// hour (under any log-in of theirs). The plugins' questions are the umpire's,
// except what a player's own kill earns the killer, which is applied with the
// death. The event is stored at step 3, so a later step that is refused or sent
// twice still leads on from the stored event.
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
#include "state/LaterEvents.h"
#include "state/LightweightStateBuilder.h"
#include "state/StateMap.h"
#include "store/ColumnWidths.h"
#include "web/EventSteps.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using eventsteps::aliveAt;
using eventsteps::anonymous;
using eventsteps::belongsTo;
using eventsteps::blankHeadline;
using eventsteps::defaultPseudonym;
using eventsteps::eventLine;
using eventsteps::gameStart;
using eventsteps::kEventSignature;
using eventsteps::kMaxParticipants;
using eventsteps::nameFor;
using eventsteps::noSuchAssassin;
using eventsteps::participantNumber;
using eventsteps::participantPicker;
using eventsteps::participantPlace;
using eventsteps::participantsOf;
using eventsteps::printable;
using eventsteps::pseudonymsIn;
using eventsteps::refreshToEvent;
using eventsteps::refusePseudonym;
using eventsteps::refuseValue;
using eventsteps::requiredRecord;
using eventsteps::requireHeadlineFits;
using eventsteps::statesOf;
using eventsteps::storedAssassin;
using web::namedRecord;
using web::paragraph;
using web::recordOf;
using web::textOf;
using web::ticked;

const char* const kMoreDeathsLine =
    "Add Death, Submit Form to continue without adding another death";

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
  form.display(request);
}

// Steps 4 and 5 of add-event: the umpire may go on with any event, a player only
// with the one their own step 3 made (its signature came with that step's form).
// A refused request has its page written, naming what the player can still do;
// the caller stops.
bool mayContinue(cgi::CGI& request, Event* event, const std::string& signature) {
  if (ownership::isRootUser()) return true;
  const ownership::Signed signedBy = ownership::signedForUser(event, signature);
  // Their own event (the signature says they added it) that they no longer see:
  // the umpire took it off the pages. Telling them so tells nothing of anyone else.
  if (signedBy != ownership::Signed::kNo && !ownership::seesEvent(event)) {
    paragraph(request,
              "   The umpire has hidden this event, so no more deaths can be added to it "
              "here. Nothing was changed; ask the umpire to add them.");
    return false;
  }
  const ownership::Signed check = ownership::ownsEvent(event) ? signedBy : ownership::Signed::kNo;
  if (check == ownership::Signed::kYes) return true;
  if (check == ownership::Signed::kExpired) {
    paragraph(request,
              "   This form has expired: the deaths of an event you add are added within an "
              "hour. Nothing was changed; the event stays as it is. Ask the umpire to add "
              "them.");
    return false;
  }
  // One page for every event that is not theirs to go on with, stored or not.
  ownership::refuse(request);
  paragraph(request,
            "   Only the player who added an event goes on to its deaths, within an hour of "
            "adding it. To record an event of your own, open Add Event from the list; the "
            "umpire adds deaths to any event.");
  return false;
}

// What a post of add-event leaves to do next (umpirecgi::formNextStep): the stage
// ("deaths", "report" for add-event-with-report's report, "done"), the event's id
// and, for a player, the event's signature, joined by ":".
std::string eventStep(const std::string& stage, Event* event, const std::string& signature) {
  return stage + ":" + std::to_string(event->getId()) + (signature.empty() ? "" : ":" + signature);
}

// The Add Death form of a stored event (steps 4 on).
void showDeathForm(cgi::CGI& request, const std::string& target, Event* event,
                   const std::string& signature) {
  HTMLForm form(target, "No More Deaths");
  form.addField(new cgi::HiddenField("event", event->toString()));
  if (!signature.empty()) form.addField(new cgi::HiddenField(kEventSignature, signature));
  form.addField(new cgi::HiddenField("pass", "4"));
  const std::vector<Assassin*> participants = participantsOf(event);
  form.addField(participantPicker("victim", "Select victim:", participants));
  form.addField(participantPicker("killer", "Select killer:", participants));
  form.addField(new cgi::SubmitButton("submit", "Add Death"));
  form.display(request);
}

// A death refused after its event was stored (step 3 stores it): the page says
// that the event stands as it is, public for a player, who may change it, and
// shows the Add Death form again so the dialogue can go on.
void refuseDeath(cgi::CGI& request, const std::string& target, Event* event,
                 const std::string& signature, const std::string& why) {
  paragraph(request, "   " + why +
                         " The death was not added. The event stays stored as it was, "
                         "with its headline and without this death: " +
                         cgi::escapeHTML(eventLine(event)) + ".");
  paragraph(request, ownership::isRootUser()
                         ? "   Add another death below, or end with No More Deaths; Edit Event "
                           "changes or hides the event."
                         : "   Add another death below, or end with No More Deaths. You can change "
                           "its headline with Edit Event; only the umpire can change anything "
                           "else of it or take it off the pages.");
  showDeathForm(request, target, event, signature);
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

// Whether one of the event's deaths other than `death` has this killer.
bool killedBefore(Event* event, Assassin* killer, StateChange* death) {
  for (StateChange* change : event->getStateChanges()) {
    auto* other = dynamic_cast<Death*>(change);
    if (other && other != death && other->getKiller().getAssassin() == killer) return true;
  }
  return false;
}

// Whether the question is about the killer or about the death itself, as its
// hidden view says; a question about anyone or anything else is the umpire's.
bool aboutTheKill(const Question& question, Assassin* killer, StateChange* death) {
  auto hidden = question.getHidden();
  CanonicalEntity* record = hidden ? hidden->getRecord() : nullptr;
  return record != nullptr && (record == killer || record == death);
}

// What a player's kill earns their killer at once: each plugin's event questions
// about the killer or the death are answered as the umpire's form proposes, and
// the plugin gets its list back with every other question unanswered (a yes/no
// reads no), for the umpire to settle. A plugin that asks nothing about them is
// not called. `views` are the participants' states before the death. Returns,
// escaped, the answers of the plugins that attached something, to show the player.
std::vector<std::string> applyKill(const PluginMap& plugins, Event* event, Assassin* killer,
                                   StateChange* death, const ViewMap& views) {
  const EventViewer view(event);
  std::vector<std::string> applied;
  for (const auto& [name, plugin] : plugins) {
    QuestionList asked = plugin->getQuestions(view, views);
    std::vector<std::string> lines;
    for (const std::shared_ptr<Question>& question : asked) {
      if (!question || !aboutTheKill(*question, killer, death)) continue;
      const std::string answer = answerAsProposed(*question);
      lines.push_back(cgi::escapeHTML(question->getLabel()) + " " + cgi::escapeHTML(answer));
    }
    if (lines.empty()) continue;
    const size_t before = event->getStateChanges().size();
    plugin->returnQuestions(view, views, asked);
    if (event->getStateChanges().size() != before)
      applied.insert(applied.end(), lines.begin(), lines.end());
  }
  return applied;
}

// The last page of a player's dialogue: the plugins' questions are the umpire's,
// so there is nothing to answer.
Event* finishPlayersEvent(cgi::CGI& request, Event* event, bool withReport) {
  request.out("<h3>Add a new event</h3>");
  paragraph(request,
            "  New event added successfully. The umpire answers the plugins' questions "
            "about it.");
  if (!withReport) refreshToEvent(request, event);
  return event;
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
      // Another player's assassin takes part under the name the umpire's form would
      // give it; only the umpire changes that, whatever was posted.
      const bool chooses = root || ownership::ownsAssassin(assassin);
      Pseudonym* pseudonym = !chooses ? defaultPseudonym(assassin)
                             : ticked(params, "nopseud" + n)
                                 ? nullptr
                                 : namedRecord<Pseudonym>(params, "pseudonym" + n);
      if (!belongsTo(pseudonym, assassin)) {
        refusePseudonym(request, pseudonym, assassin);
        return nullptr;
      }
      for (const Chosen& earlier : chosen) {
        if (earlier.assassin == assassin) {
          refuseValue(request, cgi::escapeHTML(nameFor(assassin)) + " is chosen twice.");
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
    // Before its start the game had no state to change and no news page to show it.
    if (!root && time < gameStart()) {
      refuseValue(request, "An event you add cannot be dated before the game's start (" +
                               Tools::formatTime(gameStart()) + ").");
      return nullptr;
    }
    const std::string headline = textOf(params, "headline").value_or("");
    widths::require("Headline", headline, widths::kHeadline);
    // A player's event must stay theirs, or they could not go on to its deaths.
    if (!root &&
        (blankHeadline(headline) || std::none_of(chosen.begin(), chosen.end(), [](const Chosen& c) {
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
    // Refused here, the new event is never written: the request ends.
    requireHeadlineFits(event, headline, plugins);
    request.out(heading);
    paragraph(request, "Add Death");
    HTMLForm form(target, "No More Deaths");
    form.addField(new cgi::HiddenField("pass", "4"));
    const std::vector<Assassin*> participants = participantsOf(event);
    form.addField(participantPicker("victim", "Select victim:", participants));
    form.addField(participantPicker("killer", "Select killer:", participants));
    Event::commitAll();
    const std::string signature = root ? "" : ownership::eventSignature(event);
    form.addField(new cgi::HiddenField("event", event->toString()));
    if (!root) form.addField(new cgi::HiddenField(kEventSignature, signature));
    form.addField(new cgi::SubmitButton("submit", "Add Death"));
    form.display(request);
    formNextStep = eventStep("deaths", event, signature);
    return nullptr;
  }

  if (pass == "4") {
    Event* event = requiredRecord<Event>(params, "event");
    const bool root = ownership::isRootUser();
    const std::string signature = root ? "" : textOf(params, kEventSignature).value_or("");
    if (!mayContinue(request, event, signature)) return nullptr;
    if (textOf(params, "submit") == "Add Death") {
      Assassin* victim = requiredRecord<Assassin>(params, "victim");
      Assassin* killer = requiredRecord<Assassin>(params, "killer");
      auto refused = [&](const std::string& why) {
        request.out(heading);
        refuseDeath(request, target, event, signature, why);
        return nullptr;
      };
      for (Assassin* assassin : {victim, killer}) {
        if (!participantNumber(event, assassin))
          return refused(cgi::escapeHTML(nameFor(assassin)) + " takes no part in this event.");
      }
      if (!ownership::ownsAssassin(victim) && !ownership::ownsAssassin(killer))
        return refused("A death you add has one of your own assassins as its killer or victim.");
      const int64_t at = event->getEventTime();
      if (!root) {
        // The dead kill nobody and die only once; a death earlier in this same
        // event counts, as it would for any later event.
        for (Assassin* assassin : {killer, victim}) {
          if (!aliveAt(assassin, at))
            return refused(cgi::escapeHTML(nameFor(assassin)) +
                           " is not alive at the event's time (" + Tools::formatTime(at) +
                           "): a death you add needs a living killer and victim.");
        }
        // Nor does a player's event rewrite what came after it: a victim seen in a
        // later event was alive then. Only events players see count, so that no
        // refusal tells of a hidden one.
        const std::vector<Event*> later = eventsAfter(victim, at, true);
        if (!later.empty())
          return refused(cgi::escapeHTML(nameFor(victim)) +
                         " takes part in an event after this one (" +
                         Tools::formatTime(later.front()->getEventTime()) +
                         "): a death you add cannot come before its victim's later events.");
      }
      // What the kill earns is worked out from the states before it, once per
      // killer and event: a second victim adds nothing to the killer's due.
      const bool earns = !root && killer != victim && ownership::ownsAssassin(killer) &&
                         !killedBefore(event, killer, nullptr);
      const ViewMap views = earns ? viewerifyStateMap(statesOf(participantsOf(event))) : ViewMap();
      auto* death = new Death(killer, victim);
      event->addStateChange(death);
      const std::vector<std::string> applied =
          earns ? applyKill(plugins, event, killer, death, views) : std::vector<std::string>();
      Event::commitAll();
      request.out(heading);
      paragraph(request, "Added kill of " + cgi::escapeHTML(nameFor(victim)) + " by " +
                             cgi::escapeHTML(nameFor(killer)) + ".");
      // The umpire may record events out of order, and is only told.
      if (root) {
        if (std::optional<std::string> warning = laterEventsWarning(nameFor(victim), victim, at))
          paragraph(request, cgi::escapeHTML(*warning));
      }
      if (!applied.empty()) {
        paragraph(request, "  Applied for " + cgi::escapeHTML(nameFor(killer)) +
                               "'s kill, as the umpire's form proposes:");
        request.out("<ul>");
        for (const std::string& line : applied) request.out("   <li>" + line + "</li>");
        request.out("</ul>");
      }
      paragraph(request, kMoreDeathsLine);
      showDeathForm(request, target, event, signature);
      formNextStep = eventStep("deaths", event, signature);
      return nullptr;
    }
    if (!root) return finishPlayersEvent(request, event, withReport);
    const ViewMap views = viewerifyStateMap(statesOf(participantsOf(event)));
    request.out(heading);
    paragraph(request, "   Event added, Additional Questions:");
    showEventQuestions(request, target, eventQuestions(plugins, event, views), event);
    return nullptr;
  }

  if (pass == "5") {
    Event* event = requiredRecord<Event>(params, "event");
    if (!mayContinue(request, event, textOf(params, kEventSignature).value_or(""))) return nullptr;
    // A player's dialogue has no answer step; a post of one (an old page, or made
    // by hand) applies nothing.
    if (!ownership::isRootUser()) {
      refuseValue(request, "The plugins' questions about an event you add are the umpire's.");
      return nullptr;
    }
    const ViewMap views = viewerifyStateMap(statesOf(participantsOf(event)));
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
    formNextStep = eventStep(withReport ? "report" : "done", event, "");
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
    // A player picks pseudonyms for their own assassins only; the others are named
    // by number, and nothing of their names is shown.
    const bool root = ownership::isRootUser();
    std::vector<Assassin*> choosing;
    for (Assassin* assassin : assassins)
      if (root || ownership::ownsAssassin(assassin)) choosing.push_back(assassin);
    const StateMap states = statesOf(choosing);
    request.out(heading);
    paragraph(request, "Select Pseudonyms");
    HTMLForm form(target, "Add");
    form.addField(new cgi::HiddenField("pass", "3"));
    for (size_t i = 0; i < assassins.size(); i++) {
      const std::string n = std::to_string(i);
      const std::string place = std::to_string(i + 1) + ".";
      form.addField(new cgi::HiddenField("assassin" + n, assassins[i]->toString()));
      if (!root && !ownership::ownsAssassin(assassins[i])) {
        form.addField(new cgi::DisplayField(place + anonymous(assassins[i]),
                                            "takes part under their current pseudonym"));
        continue;
      }
      form.addField(new CanonicalEntityField("pseudonym" + n,
                                             place + assassins[i]->getPlayerName().value_or(""),
                                             pseudonymsIn(states, assassins[i]), nullptr));
      form.addField(new cgi::CheckBox("nopseud" + n, "Use Real Name", false));
    }
    form.addField(
        new cgi::TextField("event-time", "Event Time:", Tools::formatTime(Tools::getNowTime())));
    form.addField(new cgi::TextField(
        "headline", "Headline:", Config::getConfig("vanilla", "default-headline").value_or("")));
    // The column's width, which the stored text (placeholders unfilled) must fit.
    form.addField(new cgi::DisplayField("", widths::limitNote(widths::kHeadline)));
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

namespace {

// A second post of a form of add-event's: its next step, from the step noted
// (eventStep). Only a user who may still go on with the event is offered it.
void resumeEvent(cgi::CGI& request, const PluginMap& plugins, const std::string& step,
                 bool withReport) {
  const size_t first = step.find(':');
  if (first == std::string::npos) return;
  const size_t second = step.find(':', first + 1);
  const std::optional<int> id =
      parseWhole<int, NumberRule::kExact>(step.substr(first + 1, second - first - 1));
  if (!id) return;
  const std::string stage = step.substr(0, first);
  const std::string signature = second == std::string::npos ? "" : step.substr(second + 1);
  Event* event = Event::getByID(*id);
  if (stage == "deaths") {
    if (!mayContinue(request, event, signature)) return;
    request.out("<h3>Add a new event</h3>");
    paragraph(request, kMoreDeathsLine);
    showDeathForm(request, withReport ? "umpire.cgi?add-event-with-report" : "umpire.cgi?add-event",
                  event, signature);
  } else if (stage == "report" && withReport) {
    // The report form that followed the plugins' answers, the event preselected.
    umpirecgi::addReport(request, event, plugins, ParamMap());
  } else if (stage == "done") {
    paragraph(request, "   The event's page follows.");
    refreshToEvent(request, event);
  }
}

}  // namespace

void umpirecgi::resumeAddEvent(cgi::CGI& request, const PluginMap& plugins,
                               const std::string& step) {
  resumeEvent(request, plugins, step, false);
}

void umpirecgi::resumeAddEventWithReport(cgi::CGI& request, const PluginMap& plugins,
                                         const std::string& step) {
  resumeEvent(request, plugins, step, true);
}

}  // namespace oxmere
