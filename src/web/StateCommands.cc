// The web commands over the whole game state: update-state, a chain of requests in
// which every plugin checks the state and asks its questions, and dump-state. Both
// read the acting time through Tools; update-state's changes are written by the
// road's final commit.
#include "web/umpirecgi.h"

#include <functional>
#include <optional>

#include "base/Tools.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/Exception.h"
#include "exceptions/StateBuilderException.h"
#include "forms/HTMLForm.h"
#include "plugin/WebRequestState.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "state/AssassinState.h"
#include "state/StateBuilder.h"
#include "web/QuestionRound.h"
#include "web/RequestValues.h"

namespace oxmere {

namespace {

namespace cgi = brackle::cgi;

// Every assassin's state at the acting time. A failed build ends the request with
// the error page and no message of its own, so nothing of the cycle is written.
StateMap stateNow(const PluginMap& plugins) {
  try {
    return StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  } catch (const StateBuilderException&) {
    throw Exception();
  }
}

void paragraph(cgi::CGI& request, const std::string& line) {
  request.out("<p>");
  request.out("   " + line);
  request.out("</p>");
}

// Each round asks every plugin once, in the plugin map's order.
QuestionRound ask(const PluginMap& plugins, const ViewMap& views, const EventViewer& event,
                  const std::function<QuestionList(Plugin*)>& answersOf) {
  QuestionRound round;
  for (const auto& [name, plugin] : plugins) {
    std::optional<QuestionList> asked = plugin->updateState(views, answersOf(plugin), event);
    if (asked) round.add(plugin, *asked);
  }
  return round;
}

// `answered`: the rounds whose questions this run has answered already.
void showQuestions(cgi::CGI& request, const QuestionRound& round, Event* event,
                   const std::vector<const QuestionRound*>& answered) {
  paragraph(request, "Plugins have questions to ask:");
  HTMLForm form("umpire.cgi?update-state", "Submit");
  form.addField(new cgi::HiddenField("event", event->toString()));
  form.addField(new cgi::HiddenField("pass", "true"));
  round.addFields(form);
  QuestionRound::addAnsweredFields(form, answered);
  form.display(request);
}

// Whether the umpire pressed the button that starts a run; otherwise shows it.
bool confirmedOrAsk(cgi::CGI& request, const ParamMap& params) {
  return HTMLForm::confirmedOrAsk(request, params, "update-state", "Update State",
                                  "Let every plugin check the state and ask its questions.");
}

void finished(cgi::CGI& request) {
  paragraph(request, "All questions asked, state updated.");
  // The page was flushed at the start, so this header never goes out; kept so a
  // request whose headers are still pending moves on.
  web::refresh(request, "2; URL=umpire.cgi");
}

}  // namespace

ViewMap umpirecgi::viewerifyStateMap(const StateMap& states) {
  return oxmere::viewerifyStateMap(states);
}

void umpirecgi::resumeUpdateState(cgi::CGI& request, const PluginMap& plugins,
                                  const std::string& step) {
  // The next round is what the plugins ask now; asking may record changes (the
  // targets plugin's dropped targets), which a form sent twice must not, so the
  // umpire starts it.
  confirmedOrAsk(request, ParamMap());
}

void umpirecgi::updateState(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  // The asking pass already records changes (the targets plugin's dropped targets).
  if (!params.count("pass") && !confirmedOrAsk(request, params)) return;
  formNextStep = "round";
  paragraph(request, "Calculating state, please wait....");
  request.flush();
  const ViewMap views = viewerifyStateMap(stateNow(plugins));

  Event* event = web::recordOf<Event>(params, "event");
  if (!event) {
    event = new Event();
    event->setEventTime(Tools::getNowTime());
    event->setModifiedTime(Tools::getNowTime());
    event->setActive(true);
    event->setVisible(false);
  }
  const EventViewer eventView = event->getEventViewer();

  const bool answering = params.count("pass") > 0;
  // The answering request must draw what the asking one drew.
  if (answering) QuestionRound::restore(params, plugins);
  QuestionRound round = ask(plugins, views, eventView, [](Plugin*) { return QuestionList(); });

  UnchangedAnswers split;
  if (answering) {
    // Each answer whose question is asked again unchanged is used; the rest of the
    // game may have moved on meanwhile, which would otherwise waste every answer.
    // A question an earlier round of the run answered stays answered.
    split = round.answerUnchanged(params);
    // This round's form has been answered: posting it again must apply nothing,
    // even when every answer was a "no" that stores nothing.
    if (split.used > 0) WebRequestState::formUsed = true;
    if (split.used < split.shown || !split.askAgain.empty())
      paragraph(request, "The game changed after these questions were asked: " +
                             std::to_string(split.used) + " of " + std::to_string(split.shown) +
                             " answers were used, and any question that is new or changed is "
                             "asked again.");
    if (!round.problem().empty()) paragraph(request, round.problem());
    QuestionRound next;
    for (const auto& [name, plugin] : plugins) {
      const QuestionList* answered = split.answered.get(plugin);
      std::optional<QuestionList> more;
      // A plugin none of whose questions was answered is not handed an empty list:
      // that would ask it afresh. One that asked nothing is asked again.
      if (answered)
        more = plugin->updateState(views, *answered, eventView);
      else if (!round.get(plugin))
        more = plugin->updateState(views, QuestionList(), eventView);
      QuestionList questions = more.value_or(QuestionList());
      if (const QuestionList* again = split.askAgain.get(plugin))
        questions.insert(questions.end(), again->begin(), again->end());
      next.add(plugin, std::move(questions));
    }
    round = std::move(next);
  }
  if (round.empty())
    finished(request);
  else
    showQuestions(request, round, event, {&split.answered, &split.earlier});
  // Every cycle makes an event of its own; it is stored only when a plugin attached
  // something to it.
  if (event->getId() == 0 && event->getStateChanges().empty()) Event::deleteEvent(event);
}

void umpirecgi::dumpState(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  // Pseudonyms are players' own text: escaped, like everything else shown here.
  auto text = [](const std::string& t) { return cgi::escapeHTML(t); };
  for (const auto& [assassin, state] : stateNow(plugins)) {
    request.out("<h3>Assassin played by " + text(assassin->getPlayerName().value_or("null")) +
                "</h3>");
    for (const char* line : {"<table>", "<thead>", "  <tr><td colspan='3'>Properties</td></tr>",
                             "  <tr>", "     <td>Plugin</td>", "     <td>Field</td>",
                             "     <td>Value</td>", "  </tr>", "</thead>", "<tbody>"})
      request.out(line);
    for (const std::string& plugin : state->getKnownPlugins()) {
      const std::optional<AssassinState::FieldMap> fields = state->getState(plugin);
      if (!fields) continue;
      for (const auto& [field, value] : *fields) {
        request.out("  <tr>");
        request.out("     <td>" + text(plugin) + "</td>");
        request.out("     <td>" + text(field) + "</td>");
        request.out("     <td>" + text(state->getTextProperty(plugin, field).value_or("null")) +
                    "</td>");
        request.out("  </tr>");
      }
    }
    request.out("</tbody>");
    request.out("</table>");
    request.out("<h4>Pseudonyms:</h4>");
    request.out("<ul>");
    for (Pseudonym* pseudonym : state->getPseudonyms())
      request.out("   <li>" + text(pseudonym->getValue()) + "</li>");
    request.out("</ul>");
    // Sent as it is made: a large game's page runs to many megabytes, and holding
    // all of it line by line until the end costs more than making it. The command
    // sets no header and writes nothing, so nothing needs the headers held back.
    request.flush();
  }
}

}  // namespace oxmere
