// add-event and add-event-with-report: the dialogue that records an event with its
// participants, its deaths and the plugins' questions. A player's event is theirs
// alone: steps 4 and 5 go on only with the event their own step 3 made, and the
// plugins' questions on it take the answers the umpire's form proposes.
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
#include "web/EventSteps.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using eventsteps::belongsTo;
using eventsteps::kEventSignature;
using eventsteps::kMaxParticipants;
using eventsteps::noSuchAssassin;
using eventsteps::notTheirs;
using eventsteps::participantNumber;
using eventsteps::participantPlace;
using eventsteps::participantsOf;
using eventsteps::printable;
using eventsteps::pseudonymsIn;
using eventsteps::refreshToEvent;
using eventsteps::refuseValue;
using eventsteps::requiredRecord;
using eventsteps::statesOf;
using eventsteps::storedAssassin;
using web::paragraph;
using web::recordOf;
using web::textOf;
using web::ticked;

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

}  // namespace oxmere
