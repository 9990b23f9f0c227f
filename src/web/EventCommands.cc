// edit-event, add-participant and change-participant-pseudonym; with add-event
// (AddEventCommand.cc) and the report commands (ReportCommands.cc) they are the web
// program's event, report and participant commands. Each is a short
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
#include "web/EventSteps.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"
#include "web/ShownValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using eventsteps::anonymous;
using eventsteps::authorsToOffer;
using eventsteps::belongsTo;
using eventsteps::blankHeadline;
using eventsteps::currentPseudonyms;
using eventsteps::decimal;
using eventsteps::defaultPseudonym;
using eventsteps::eventLine;
using eventsteps::eventPicker;
using eventsteps::eventsToEdit;
using eventsteps::kMaxParticipants;
using eventsteps::nameFor;
using eventsteps::noSuchAssassin;
using eventsteps::participantNumber;
using eventsteps::participantsOf;
using eventsteps::positional;
using eventsteps::printable;
using eventsteps::publicName;
using eventsteps::refreshToEvent;
using eventsteps::refusePseudonym;
using eventsteps::refuseValue;
using eventsteps::reportLine;
using eventsteps::requiredRecord;
using eventsteps::requireHeadlineFits;
using eventsteps::storedAssassin;
using web::namedRecord;
using web::numbered;
using web::paragraph;
using web::textOf;
using web::ticked;

}  // namespace

void umpirecgi::editEvent(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string target = "umpire.cgi?edit-event";
  const bool root = ownership::isRootUser();
  if (params.count("update")) {
    Event* event = requiredRecord<Event>(params, "event");
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
    const std::optional<std::string> posted = textOf(params, "headline");
    widths::require("Headline", posted.value_or(""), widths::kHeadline);
    // Each field and box is compared with what the form showed: one left as shown
    // stays as it is now, whatever others changed since.
    ShownValues shown = ShownValues::posted(params, "edit-event", event);
    const std::optional<std::string> headline =
        shown.edit("headline", "The headline", posted, event->getHeadline());
    // Without a headline the event would leave the pages and every player's
    // pickers, and no player could give it one again.
    if (!root && headline && blankHeadline(*headline)) {
      refuseValue(request, "An event needs a headline.");
      return;
    }
    if (headline) requireHeadlineFits(event, *headline, plugins);
    // The time and the flags are the umpire's: a player's form only shows them.
    std::optional<int64_t> time;
    std::optional<bool> active, visible;
    if (root) {
      if (std::optional<std::string> text =
              shown.edit("time", "The event time", textOf(params, "time"),
                         Tools::formatTime(event->getEventTime())))
        time = Tools::unFormatTime(*text);
      active = shown.editBox("active", "Active", ticked(params, "active"), event->isActive());
      visible = shown.editBox("visible", "Visible", ticked(params, "visible"), event->isVisible());
    }
    if (time) event->setEventTime(*time);
    if (headline) event->setHeadline(*headline);
    if (active) event->setActive(*active);
    if (visible) event->setVisible(*visible);
    Event::commitAll();
    for (const std::string& line : shown.overwritten()) paragraph(request, line);
    paragraph(request, "   Event updated.");
    refreshToEvent(request, event);
    return;
  }

  Event* event = namedRecord<Event>(params, "event");
  if (!event) {
    if (std::optional<std::string> number = positional(params, "1")) {
      int id = decimal(*number);
      // Pages show an event's number as its id plus this offset.
      if (textOf(params, "2") == "public")
        id -= Config::getConfigInt("vanilla", "obscurity-offset");
      event = numbered<Event>(id);
    }
  }

  if (!event) {
    listing::events();
    paragraph(request, "   Select the Event to edit.");
    HTMLForm form(target, "Edit");
    form.addField(eventPicker("event", "Event:", eventsToEdit(), nullptr));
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
  ShownValues shown("edit-event", event);
  form.addField(new cgi::TextField("headline", "Headline: ", event->getHeadline(), 60));
  form.addField(new cgi::DisplayField("", widths::limitNote(widths::kHeadline)));
  shown.note("headline", event->getHeadline());
  const std::string time = Tools::formatTime(event->getEventTime());
  if (root) {
    form.addField(new cgi::TextField("time", "Event Time: ", time));
    form.addField(new cgi::CheckBox("active", "Active: ", event->isActive()));
    form.addField(new cgi::CheckBox("visible", "Visible: ", event->isVisible()));
    shown.note("time", time);
    shown.noteBox("active", event->isActive());
    shown.noteBox("visible", event->isVisible());
  } else {
    form.addField(new cgi::DisplayField("Event Time: ", time));
    form.addField(new cgi::DisplayField("Active: ", event->isActive() ? "yes" : "no"));
    form.addField(new cgi::DisplayField("Visible: ", event->isVisible() ? "yes" : "no"));
  }
  form.addField(new cgi::HiddenField("event", event->toString()));
  form.addField(new cgi::HiddenField("update", "true"));
  shown.addTo(form);
  form.display(request);

  const std::string id = std::to_string(event->getId());
  request.out("<h4>Participants</h4>");
  request.out("<ul>");
  // A player sees another player's assassin by number alone: the name it takes part
  // under would tie a pseudonym to that number, and the number to a real name (the
  // add-event list). They change only their own rows.
  for (const auto& [n, assassin] : event->getParticipants()) {
    const std::string number = std::to_string(n);
    const std::string line = " <li>" + number + ". " + cgi::escapeHTML(nameFor(assassin));
    if (!ownership::ownsAssassin(assassin)) {
      request.out(line + "</li>");
      continue;
    }
    request.out(line + " as " + cgi::escapeHTML(publicName(event, n)) + " [");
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
    const std::string line =
        " <li>" + cgi::escapeHTML(reportLine(report)) + (bystander ? " (by a bystander)" : "");
    if (!ownership::ownsReport(report)) {
      request.out(line + "</li>");
      continue;
    }
    request.out(line + " [");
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
      refuseValue(request, cgi::escapeHTML(nameFor(assassin)) + " is already participant " +
                               std::to_string(*n) + " of this event.");
      return;
    }
    // A player picks the pseudonym of their own assassins only; another player's
    // assassin, named by number, takes part under the name the umpire's form would
    // give it, and only the umpire changes that.
    const bool chooses = ownership::ownsAssassin(assassin);
    if (pass == "2") {
      request.out("<h3>Add Participant to Event</h3>");
      paragraph(request, "  Select Pseudonym for Participant:");
      HTMLForm form(target, "Add");
      form.addField(new cgi::HiddenField("pass", "3"));
      form.addField(new cgi::HiddenField("assassin", assassin->toString()));
      form.addField(new cgi::HiddenField("event", event->toString()));
      if (chooses) {
        form.addField(new CanonicalEntityField("pseudonym",
                                               "Pseudonym:", currentPseudonyms(assassin), nullptr));
        form.addField(new cgi::CheckBox("nopseud", "Use Real Name", false));
      } else {
        form.addField(new cgi::DisplayField("Participant:", anonymous(assassin)));
        form.addField(
            new cgi::DisplayField("Pseudonym:", "takes part under their current pseudonym"));
      }
      form.display(request);
      return;
    }
    Pseudonym* pseudonym = !chooses ? defaultPseudonym(assassin)
                           : ticked(params, "nopseud")
                               ? nullptr
                               : namedRecord<Pseudonym>(params, "pseudonym");
    if (!belongsTo(pseudonym, assassin)) {
      refusePseudonym(request, pseudonym, assassin);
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
      refuseValue(request, cgi::escapeHTML(nameFor(assassin)) + " is already participant " +
                               std::to_string(*n) + " of this event.");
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
    Event* event = numbered<Event>(decimal(*number));
    if (!ownership::ownsEvent(event)) {
      ownership::refuse(request);
      return;
    }
    form.addField(new cgi::DisplayField("Event:", cgi::escapeHTML(eventLine(event))));
    form.addField(new cgi::HiddenField("event", event->toString()));
  } else {
    listing::events();
    form.addField(eventPicker("event", "Event:", eventsToEdit(), nullptr));
  }
  form.addField(new CanonicalEntityField(
      "assassin", "Participant:", Assassin::getAllAssassinsOrderByRealName(), nullptr));
  form.addField(new cgi::HiddenField("pass", "2"));
  request.out("<h3>Add a participant in an Event</h3>");
  paragraph(request, "  Select Event to add participant to and assassin to add:");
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
  std::optional<int> place;  // the participant number of the address
  if (std::optional<std::string> pass = textOf(params, "pass")) {
    step = decimal(*pass);
    event = namedRecord<Event>(params, "event");
    assassin = namedRecord<Assassin>(params, "assassin");
    chosen = namedRecord<Pseudonym>(params, "pseudonym");
  } else if (std::optional<std::string> id = positional(params, "1")) {
    event = numbered<Event>(decimal(*id));
    step = 1;
    if (std::optional<std::string> n = positional(params, "2")) {
      place = decimal(*n);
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
    if (place) assassin = event->getParticipant(*place);
    // Another player's row in a shared event stays theirs. A player is told the
    // same for a row that is not there and an assassin that takes no part.
    if (!ownership::ownsAssassin(assassin)) {
      ownership::refuse(request);
      return;
    }
    if (!assassin) throw Exception("No participant was given, or it names no such record");
    number = participantNumber(event, assassin);
    if (!number) {
      if (!ownership::isRootUser()) {
        ownership::refuse(request);
        return;
      }
      throw Exception(assassin->getPrintable() + " takes no part in event " +
                      std::to_string(event->getId()));
    }
  }

  request.out("<h3>Change Pseudonym used in an Event</h3>");
  HTMLForm form(target, submit);
  switch (step) {
    case 0:
      listing::events();
      paragraph(request, "  Select Event:");
      form.addField(eventPicker("event", "Event:", eventsToEdit(), nullptr));
      form.addField(new cgi::HiddenField("pass", "1"));
      form.display(request);
      return;
    case 1:
      paragraph(request, "  Select Participant:");
      form.addField(new cgi::DisplayField("Event:", cgi::escapeHTML(eventLine(event))));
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
      form.addField(new cgi::DisplayField("Event:", cgi::escapeHTML(eventLine(event))));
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
        refusePseudonym(request, pseudonym, assassin);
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

}  // namespace oxmere
