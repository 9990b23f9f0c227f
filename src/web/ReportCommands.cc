// add-report and edit-report. A player reports through their own assassins on any
// visible event (a report by an assassin outside the event is allowed, and the
// event's page marks it); comments without an author are the root user's.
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
#include "store/ColumnWidths.h"
#include "web/EventSteps.h"
#include "web/Listing.h"
#include "web/NamedRecordPicker.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"
#include "web/ShownValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using eventsteps::authorsToOffer;
using eventsteps::belongsTo;
using eventsteps::currentPseudonyms;
using eventsteps::decimal;
using eventsteps::eventLine;
using eventsteps::eventPicker;
using eventsteps::eventsToReportOn;
using eventsteps::participantNumber;
using eventsteps::participantsOf;
using eventsteps::playerName;
using eventsteps::positional;
using eventsteps::printable;
using eventsteps::refreshToEvent;
using eventsteps::refusePseudonym;
using eventsteps::refuseValue;
using eventsteps::requiredRecord;
using eventsteps::requireReportFits;
using web::namedRecord;
using web::numbered;
using web::paragraph;
using web::refresh;
using web::textOf;
using web::ticked;

}  // namespace

// The add-report command: it passes no event, so the first pass offers an event picker unless a
// positional number names one.
void umpirecgi::addReportCommand(cgi::CGI& request, const PluginMap& plugins,
                                 const ParamMap& params) {
  addReport(request, nullptr, plugins, params);
}

// The posted "pass" chooses the step: none shows the event and author pickers, "2" shows the
// pseudonym or comment form, and "3" checks and stores the report. Each pass repeats the ownership
// checks, since every pass arrives as a new request. A non-null `event` only preselects the
// picker.
void umpirecgi::addReport(cgi::CGI& request, Event* event, const PluginMap& plugins,
                          const ParamMap& params) {
  const std::string target = "umpire.cgi?add-report";
  const std::optional<std::string> pass = textOf(params, "pass");
  const bool root = ownership::isRootUser();

  if (pass == "2") {
    Event* posted = requiredRecord<Event>(params, "event");
    const bool comment = ticked(params, "comment");
    HTMLForm form(target, "Add");
    // A comment form carries no assassin or pseudonym field, so pass 3 receives no author and
    // stores a comment.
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
      // Both checks run before any output, so a refusal page carries no heading.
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
      // The name the author went by in the event, so that a report does not tie
      // that name to another of theirs by default.
      const std::optional<int> number = participantNumber(posted, assassin);
      // A participant's pseudonym in the event, or nullptr; for a bystander there is no number, so
      // nothing is preselected.
      Pseudonym* used = number ? posted->getParticipantPseudonym(*number) : nullptr;
      form.addField(new cgi::HiddenField("assassin", assassin->toString()));
      form.addField(new CanonicalEntityField("pseudonym", "", pseudonyms, used));
      // Ticked only for a participant who went by their real name in the event; a bystander gets
      // it unticked.
      form.addField(new cgi::CheckBox("nopseud", "Use Real Name", number && used == nullptr));
    }
    form.addField(new cgi::HiddenField("pass", "3"));
    form.addField(new cgi::HiddenField("event", posted->toString()));
    form.addField(new cgi::TextArea("report", "Report:", "Report Text goes here", 80, 25));
    form.display(request);
    return;
  }

  if (pass == "3") {
    Event* posted = requiredRecord<Event>(params, "event");
    // nullptr when no assassin was posted (a comment); a posted reference of id 0 names the row
    // that does not exist.
    Assassin* author = namedRecord<Assassin>(params, "assassin");
    // A report without an author is a comment, which only the umpire writes.
    if ((!root && author == nullptr) || !ownership::seesEvent(posted) ||
        !ownership::ownsAssassin(author)) {
      ownership::refuse(request);
      return;
    }
    // A ticked box overrides whatever the picker posted.
    Pseudonym* pseudonym =
        ticked(params, "nopseud") ? nullptr : namedRecord<Pseudonym>(params, "pseudonym");
    // Refused before the text is checked and before any heading is written.
    if (!belongsTo(pseudonym, author)) {
      refusePseudonym(request, pseudonym, author);
      return;
    }
    // Missing text becomes the empty string and is still checked by requireReportFits.
    const std::string text = textOf(params, "report").value_or("");
    // Checked before the heading is written and before the report is created or committed.
    requireReportFits(posted, text, author, pseudonym, plugins);
    request.out("<h3>Add Report</h3>");
    paragraph(request, "  Report/Comment Successfully Added");
    Report* report = new Report();
    report->setAssassin(author);
    report->setPseudonym(pseudonym);
    report->setText(text);
    posted->addReport(report);
    // Adding the report to the event only links it; this commit is what stores it.
    Event::commitAll();
    // A bystander's event is not theirs to open: its page would refuse them.
    if (ownership::ownsEvent(posted))
      refreshToEvent(request, posted);
    else
      refresh(request, "2; URL=umpire.cgi");
    return;
  }

  // A player's pickers read their own records only.
  if (root) listing::assassins();
  request.out("<h3>Add a report</h3>");
  paragraph(request, "  Select Event to add report to and reporting assassin:");
  HTMLForm form(target, "Add");
  std::optional<std::string> number = positional(params, "1");
  // The positional number is used only when no event was passed in; it then fixes the event and
  // offers only its participants as authors.
  if (!event && number) {
    // decimal reads the number, and numbered turns 0 into kNoRowId, so the visibility check sees a
    // missing record rather than none.
    Event* chosen = numbered<Event>(decimal(*number));
    if (!ownership::seesEvent(chosen)) {
      ownership::refuse(request);
      return;
    }
    form.addField(new cgi::DisplayField("Event:", cgi::escapeHTML(eventLine(chosen))));
    form.addField(new cgi::HiddenField("event", chosen->toString()));
    form.addField(new CanonicalEntityField(
        "assassin", "Assassin:", authorsToOffer(participantsOf(chosen)), nullptr));
  } else {
    listing::events();
    form.addField(eventPicker("event", "Event:", eventsToReportOn(), event));
    form.addField(new CanonicalEntityField("assassin", "Assassin:", authorsToOffer(), nullptr));
  }
  // Only the root user gets the comment box, which pass 2 checks again.
  if (root) form.addField(new cgi::CheckBox("comment", "Add Comment:", false));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

void umpirecgi::editReport(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string target = "umpire.cgi?edit-report";
  const std::optional<std::string> pass = textOf(params, "pass");
  const std::optional<std::string> number = positional(params, "1");

  // A positional number opens the edit form even when no pass was posted.
  if (pass == "2" || number) {
    Report* report = namedRecord<Report>(params, "report");
    // A posted "report" wins over the positional number; the exception covers the case where
    // neither names a record.
    if (!report && number) report = numbered<Report>(decimal(*number));
    if (!report) throw Exception("No report was given, or it names no such record");
    if (!ownership::ownsReport(report)) {
      ownership::refuse(request);
      return;
    }
    Assassin* author = report->getAssassin();
    // A comment has no author, so it gets no pseudonym fields and an empty list.
    const std::vector<Pseudonym*> pseudonyms =
        author ? currentPseudonyms(author) : std::vector<Pseudonym*>();
    request.out("<h3>Edit Report</h3>");
    paragraph(request, author ? "  Report by " + playerName(author) + ":" : "  Comment:");
    HTMLForm form(target, "Edit");
    // Signs each value the form shows for this command and report; addTo puts the signatures in a
    // hidden field, which pass 3 reads back.
    ShownValues shown("edit-report", report);
    form.addField(new cgi::HiddenField("pass", "3"));
    form.addField(new cgi::HiddenField("report", report->toString()));
    if (author) {
      Pseudonym* used = report->getPseudonym();
      form.addField(new CanonicalEntityField("pseudonym", "Choose Pseudonym:", pseudonyms, used));
      form.addField(new cgi::CheckBox("nopseud", "Use Real Name", used == nullptr));
      // The picker and the box post one choice; an untouched form posts this one.
      shown.note("pseudonym",
                 used == nullptr ? ""
                                 : ShownValues::untouchedChoice(
                                       std::vector<CanonicalEntity*>(pseudonyms.begin(),
                                                                     pseudonyms.end()),
                                       used));
    }
    form.addField(new cgi::TextArea("text", "Report:", report->getText(), 80, 25));
    // The text is signed as shown, so pass 3 can tell an untouched text area from an edit.
    shown.note("text", report->getText());
    shown.addTo(form);
    form.display(request);
    return;
  }

  if (pass == "3") {
    Report* report = requiredRecord<Report>(params, "report");
    if (!ownership::ownsReport(report)) {
      ownership::refuse(request);
      return;
    }
    // The choice and the text are each compared with what the form showed: one
    // left as shown stays as it is now, whatever others changed since.
    ShownValues shown = ShownValues::posted(params, "edit-report", report);
    Pseudonym* pseudonym =
        ticked(params, "nopseud") ? nullptr : namedRecord<Pseudonym>(params, "pseudonym");
    // The pseudonym is compared by its stored reference and real name by "". For example, if the
    // form showed A, someone else then set B, and the user posts A untouched, edit returns nothing
    // and B stays.
    const bool choose =
        shown.edit("pseudonym", "The pseudonym", pseudonym ? pseudonym->toString() : "",
                   report->getPseudonym() ? report->getPseudonym()->toString() : "")
            .has_value();
    // Ownership of the pseudonym is checked only when it is about to change.
    if (choose && !belongsTo(pseudonym, report->getAssassin())) {
      refusePseudonym(request, pseudonym, report->getAssassin());
      return;
    }
    // A request without the text keeps it rather than emptying the report.
    const std::optional<std::string> text =
        shown.edit("text", "The report text", textOf(params, "text"), report->getText());
    // What the report becomes must fit the pages, as a new one must.
    if (text || choose)
      requireReportFits(report->getEvent(), text ? *text : report->getText(), report->getAssassin(),
                        choose ? pseudonym : report->getPseudonym(), plugins);
    request.out("<h3>Edit Report</h3>");
    // Lines about others' changes this edit overwrote come before the success line.
    for (const std::string& line : shown.overwritten()) paragraph(request, line);
    paragraph(request, "  Report Updated");
    if (choose) report->setPseudonym(pseudonym);
    if (text) report->setText(*text);
    refresh(request, "2; URL=umpire.cgi");
    // The setters only change the loaded report; this commit stores them, after the refresh has
    // been written.
    Report::commitAll();
    return;
  }

  request.out("<h3>Edit a report</h3>");
  paragraph(request, "  Select Report to edit:");
  const std::vector<Report*> reports = eventsteps::reportsToEdit();
  HTMLForm form(target, "Edit");
  // No report is preselected; the lambda casts back because the picker hands each entry over as a
  // CanonicalEntity.
  form.addField(new NamedRecordPicker("report", "Report:", reports, nullptr,
                                     [](CanonicalEntity* report, std::string& shown) {
                                       shown = eventsteps::reportLine(static_cast<Report*>(report));
                                     }));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

}  // namespace oxmere
