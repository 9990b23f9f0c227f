// The event and report dialogues: add-event, edit-event, add-report and
// edit-report. edit-event, add-report and edit-report write their records at once,
// so an event or report saved here stays even when a later step of the run fails.
#include "console/vantrel.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "base/Tools.h"
#include "console/Dialogue.h"
#include "console/MenuSelection.h"
#include "plugin/Plugin.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "publish/Placeholders.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/Death.h"
#include "state/AssassinState.h"
#include "state/LaterEvents.h"
#include "state/LightweightStateBuilder.h"
#include "store/ColumnWidths.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

using dialogue::afterCommit;
using dialogue::endWithoutSelection;
using dialogue::println;
using dialogue::pseudonymsOf;
using dialogue::readLines;
using dialogue::refuseIf;
using dialogue::requireFits;
using dialogue::requirePublishable;
using dialogue::requireTextFits;
using dialogue::stateOf;
using dialogue::yesNo;

// Collects the participants in the order the event's map holds them; a null event gives an empty
// list.
std::vector<Assassin*> participantsOf(Event* event) {
  std::vector<Assassin*> out;
  if (event)
    for (auto& [n, assassin] : event->getParticipants()) out.push_back(assassin);
  return out;
}

// The author and pseudonym of a report, picked from the event's participants;
// nullptr author means an umpire's comment.
std::pair<Assassin*, Pseudonym*> pickAuthor(Event* event) {
  println("Select Reporting Assassin: ");
  // Choosing nothing returns nullptr, which makes the report an umpire's comment with no
  // pseudonym.
  Assassin* author = MenuSelection::select(participantsOf(event));
  if (!author) {
    println("Adding Comment");
    return {nullptr, nullptr};
  }
  // Pseudonyms come from the author's state at the acting time; an assassin the builder does not
  // know offers none.
  const std::vector<Pseudonym*> pseudonyms = pseudonymsOf(stateOf(author));
  println("Select Pseudonym for Assassin: ");
  return {author, MenuSelection::select(pseudonyms)};
}

}  // namespace

// Builds an event in memory: participants, then time, headline and flags, then deaths, then each
// plugin's questions, then a final confirmation. Declining deletes the event and returns nullptr;
// accepting returns it, with its success line waiting for the run's commit.
Event* vantrel::addEvent(const PluginMap& plugins, const ParamMap& params) {
  println("Select the assassins involved in the event: ");
  Event* event = new Event();
  // One builder collects every picked assassin, so all their states come from a single
  // generateState call.
  LightweightStateBuilder builder(Tools::getNowTime());
  const std::vector<Assassin*> everyone = Assassin::getAllAssassinsOrderByRealName();
  std::vector<Assassin*> picked;
  // The loop ends when the menu returns nullptr.
  while (Assassin* assassin = MenuSelection::select(everyone)) {
    // An assassin takes part in an event once; a second pick would only fail later.
    if (std::find(picked.begin(), picked.end(), assassin) != picked.end()) {
      println(assassin->getPrintable() + " is already in this event");
      continue;
    }
    picked.push_back(assassin);
    builder.registerInterest(assassin);
  }

  const StateMap states = builder.generateState();
  // Participants are numbered from 1 in the order getInvolved returns them, the numbers the
  // summary below prints.
  int n = 1;
  for (Assassin* assassin : builder.getInvolved()) {
    println("Select pseudonym for " + assassin->getPlayerName().value_or(""));
    auto state = states.find(assassin);
    Pseudonym* pseudonym =
        MenuSelection::select(pseudonymsOf(state == states.end() ? nullptr : state->second));
    event->setParticipant(n++, assassin, pseudonym);
  }

  const std::string headline = Config::getVanillaSetting("default-headline");
  for (auto& [number, assassin] : event->getParticipants())
    println("(" + std::to_string(number) + "): " + assassin->getPrintable());
  auto time = std::make_shared<TextQuestion>("Event Time:", Tools::formatTime(Tools::getNowTime()));
  auto headlineQ = std::make_shared<TextQuestion>("Headline:", headline);
  auto active = std::make_shared<YesNoQuestion>("Make Active?", true);
  auto visible = std::make_shared<YesNoQuestion>("Make Visible?", true);
  MenuSelection::askQuestions({time, headlineQ, active, visible});
  // Checked before the answers are set on the event, so an over-long headline ends the run with
  // none of them applied.
  requireFits("Headline", headlineQ->getAnswerOrDefault(), widths::kHeadline);
  event->setEventTime(Tools::unFormatTime(time->getAnswerOrDefault()));
  event->setHeadline(headlineQ->getAnswerOrDefault());
  event->setActive(active->getAnswer());
  event->setVisible(visible->getAnswer());
  // A refusal here ends the run with status 1 after the event's fields are set but before any
  // death or plugin question.
  refuseIf(filledHeadlineRefusal("Headline", event, event->getHeadline(), &plugins));

  println("Enter Deaths:");
  const std::vector<Assassin*> participants = participantsOf(event);
  // Each round picks a victim, then a killer, from the participants; choosing nothing at either
  // step ends the deaths.
  for (;;) {
    println("Select victim: ");
    Assassin* victim = MenuSelection::select(participants);
    if (!victim) break;
    println("Select killer: ");
    Assassin* killer = MenuSelection::select(participants);
    if (!killer) break;
    event->addStateChange(new Death(killer, victim));
    // Events may be recorded out of order; the umpire is told when this death
    // comes before the victim's later events, which then show them acting dead.
    if (std::optional<std::string> warning =
            laterEventsWarning(victim->getPrintable(), victim, event->getEventTime()))
      println(*warning);
  }

  // Plugins see the same states the pseudonym menus used, as viewers, and each has its questions
  // asked and returned in plugin map order.
  const ViewMap views = viewerifyStateMap(states);
  const EventViewer eventView(event);
  for (const auto& [name, plugin] : plugins) {
    QuestionList questions = plugin->getQuestions(eventView, views);
    MenuSelection::askQuestions(questions);
    plugin->returnQuestions(eventView, views, questions);
  }

  // Declining deletes the event, so nothing of it is left for a later commit.
  if (!yesNo("Is this correct?", true)) {
    Event::deleteEvent(event);
    println("Abort.");
    return nullptr;
  }
  afterCommit("Event added succesfully.");
  return event;
}

// Asks for time, headline and flags prefilled with the event's values, checks the new headline,
// confirms, then applies the answers and commits them at once.
void vantrel::editEvent(const PluginMap& plugins, const ParamMap& params) {
  println("Select Event to edit: ");
  Event* event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
  // endWithoutSelection does not return, so event is non-null from here on.
  if (!event) endWithoutSelection("No Event Selected! Exiting...");
  auto time =
      std::make_shared<TextQuestion>("Event Time:", Tools::formatTime(event->getEventTime()));
  auto headline = std::make_shared<TextQuestion>("Headline:", event->getHeadline());
  auto active = std::make_shared<YesNoQuestion>("Make Active?", event->isActive());
  auto visible = std::make_shared<YesNoQuestion>("Make Visible?", event->isVisible());
  MenuSelection::askQuestions({time, headline, active, visible});
  requireFits("Headline", headline->getAnswerOrDefault(), widths::kHeadline);
  // The new headline is checked before any field changes, so a refusal leaves the event as it was.
  refuseIf(
      filledHeadlineRefusal("Headline", event, headline->getAnswerOrDefault(), &plugins));
  if (!yesNo("Is this correct?", true)) {
    println("Abort.");
    return;
  }
  // Registered ahead of the commit below; a run that fails before it never prints the line.
  afterCommit("Event added succesfully.");
  // Parse before changing anything, so a bad time leaves the event as it was.
  const int64_t eventTime = Tools::unFormatTime(time->getAnswerOrDefault());
  event->setEventTime(eventTime);
  event->setHeadline(headline->getAnswerOrDefault());
  event->setActive(active->getAnswer());
  event->setVisible(visible->getAnswer());
  Event::commitAll();
}

// The text comes from the -r file when given, else from standard input when natv is false, else
// from editText; the event is picked from a menu when none is passed in.
void vantrel::addReport(Event* event, const PluginMap& plugins, const ParamMap& params) {
  std::string text;
  // A file that reads as empty counts as no file, and the text is then asked for.
  if (std::optional<std::string> file = textParam(params, "-r")) text = Tools::readFile(*file);
  if (!event) {
    println("Select Event to add report to: ");
    event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
    if (!event) endWithoutSelection("No event selected, exiting");
  }
  auto [author, pseudonym] = pickAuthor(event);

  if (!text.empty()) {
    println("Report Text:");
    println(text);
  } else if (!natv) {
    println("Enter Report Text (end with ^D):");
    std::cout.flush();
    text = readLines(std::cin, "standard input");
    // What follows still reads the (ended) standard input: answers take defaults.
  } else {
    text = editText(nullptr);
  }
  // All three checks end the run before the confirmation, so a refused text never creates a
  // report.
  requirePublishable("The report text", text);
  requireTextFits("The report text", text);
  refuseIf(
      filledReportRefusal("The report text", event, text, author, pseudonym, &plugins));

  if (!yesNo("Add report?", true)) {
    println("Abort.");
    return;
  }
  Report* report = new Report();
  report->setAssassin(author);
  report->setPseudonym(pseudonym);
  report->setText(text);
  event->addReport(report);
  Event::commitAll();
  afterCommit("Report added succesfully.");
}

// Picks the author and pseudonym again from the report's event, edits the current text, runs the
// same checks as addReport, and only after confirmation overwrites the report and commits.
void vantrel::editReport(const PluginMap& plugins, const ParamMap& params) {
  println("Select Report: ");
  Report* report = MenuSelection::select(Report::getAllReports());
  if (!report) endWithoutSelection("No report selected, exiting");
  auto [author, pseudonym] = pickAuthor(report->getEvent());
  const std::string current = report->getText();
  // The stored text is handed to the editor, so editing starts from what the report holds now.
  const std::string text = editText(&current);
  requirePublishable("The report text", text);
  requireTextFits("The report text", text);
  refuseIf(filledReportRefusal("The report text", report->getEvent(), text, author,
                                        pseudonym, &plugins));
  if (!yesNo("Correct?", true)) {
    println("Abort.");
    return;
  }
  // Nothing is changed before this point, so declining or any refusal leaves the report as stored.
  report->setAssassin(author);
  report->setPseudonym(pseudonym);
  report->setText(text);
  Report::commitAll();
  afterCommit("Report updated succesfully.");
}

}  // namespace oxmere
