/*
 * Lets each plugin in turn look at view maps of the state built at the acting time and ask the
 * console user questions, round after round, until it returns no list or an empty one. Each
 * plugin's changes go on a new active, invisible event. After every round the state is rebuilt,
 * the questions are asked, and all events and state changes are committed. An event left with no
 * state changes is deleted.
 */
#include "console/UpdateStateCommand.h"

#include <cstdlib>
#include <iostream>

#include "records/Event.h"
#include "records/EventViewer.h"
#include "console/MenuSelection.h"
#include "plugin/Plugin.h"
#include "state/StateBuilder.h"
#include "records/StateChange.h"
#include "base/Tools.h"
#include "exceptions/StateBuilderException.h"

namespace oxmere {

void UpdateStateCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  updateState(plugins, params);
}

void UpdateStateCommand::updateState(const PluginMap& plugins, const ParamMap&) {
  StateMap states = StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  int64_t built = Tools::getNowTime();
  for (const auto& [name, plugin] : plugins) {
    // Views are made afresh for each plugin from the shared map, which an earlier plugin's rounds
    // may already have rebuilt.
    ViewMap views = viewerifyStateMap(states);
    auto* event = new Event();
    event->setEventTime(Tools::getNowTime());
    event->setModifiedTime(Tools::getNowTime());
    event->setActive(true);
    event->setVisible(false);

    QuestionList answers;
    std::optional<QuestionList> asked =
        plugin->updateState(views, answers, event->getEventViewer());
    // An empty list asks nothing, so it ends the rounds like no list.
    while (asked && !asked->empty()) {
      try {
        // A failed rebuild ends the whole process with status 1, after rounds already committed.
        StateBuilder(&plugins).reBuildStateAtTime(built, states, Tools::getNowTime());
      } catch (const StateBuilderException& e) {
        std::cout.flush();
        std::cerr << "vantrel: Error while building state.\n"
                  << e.getMessage().value_or("null") << std::endl;
        std::exit(1);
      }
      built = Tools::getNowTime();
      views = viewerifyStateMap(states);
      MenuSelection::askQuestions(*asked);
      answers.insert(answers.end(), asked->begin(), asked->end());
      asked = plugin->updateState(views, answers, event->getEventViewer());
      // Stored round by round, so a later failure keeps what was answered.
      Event::commitAll();
      StateChange::commitAll();
    }
    if (event->getStateChanges().empty()) Event::deleteEvent(event);
  }
}

}  // namespace oxmere
