#include "rules/stracciatella/Stracciatella.h"

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "forms/HTMLForm.h"
#include "plugin/PluginCGICommand.h"
#include "plugin/PluginCommand.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/StateChange.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"

namespace oxmere::stracciatella {

namespace {

struct Stats {
  int kills = 0;
  int conkers = 0;
  int rank = 1;
};

}  // namespace

std::string Stracciatella::getDescription() {
  return "Stats building module (kills, conkers, position)";
}

bool Stracciatella::assassinHasProperty(const AssassinStateViewer& state,
                                        const std::string& property, const std::string& value) {
  if (property != "hasstats") return false;
  auto stored = state.getProperty(this, "hasstats");
  return stored && *stored == value;
}

QuestionList Stracciatella::getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
  return {std::make_shared<YesNoQuestion>("Track Stats", true)};
}

void Stracciatella::returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                                    const ViewMap& states, const QuestionList& answers) {
  if (answers.empty()) return;
  auto track = std::dynamic_pointer_cast<YesNoQuestion>(answers[0]);
  vanilla->addStateChange(event,
                          new PluginStateChange(assassin, this, "hasstats",
                                                track && track->getAnswer() ? "true" : "false"));
}

CommandTable Stracciatella::getCommands() {
  return {{"update-stats",
           new PluginCallCommand([this](const ParamMap& params) { updateStats(params); })}};
}

CGICommandTable Stracciatella::getCGICommands() {
  return {{"update-stats",
           new PluginCallCGICommand(
               "Update Stats", "Calculate stats for all the players and update the state with them",
               false, [this](brackle::cgi::CGI& request, const ParamMap& params) {
                 CGIupdateStats(request, params);
               })}};
}

void Stracciatella::CGIupdateStats(brackle::cgi::CGI& request, const ParamMap& params) {
  if (!HTMLForm::confirmedOrAsk(request, params, "update-stats", "Update Stats",
                                "Count the kills, conkers and ranks of every tracked assassin "
                                "and record them as of the acting time."))
    return;
  request.out("<p>");
  request.out("Updating stats, please wait...");
  // Counting every death of a long game takes a while: show the umpire it started.
  request.flush();
  updateStats(params);
  request.out("... Done.");
  request.out("</p>");
}

void Stracciatella::updateStats(const ParamMap& params) {
  const int64_t now = vanilla->getNowTime();
  const ViewMap states = vanilla->getState(now);
  // Keyed by the one cached object per assassin, so deaths find their records.
  std::map<Assassin*, Stats> tracked;
  int alive = 0;
  for (const auto& [assassin, state] : states) {
    if (state.getProperty(this, "hasstats") != "true") continue;
    tracked[assassin.getAssassin()] = Stats();
    if (state.isAlive()) alive++;
  }

  std::vector<Death*> deaths;
  for (StateChange* change : StateChange::getByClassAtTime(Death::CLASS_NAME, now))
    if (auto* death = dynamic_cast<Death*>(change)) deaths.push_back(death);

  // The umpire marks someone dead by naming the victim as its own killer; that is
  // no kill, so it must not score.
  auto scoringKiller = [&](Death* death) -> Stats* {
    Assassin* killer = death->getKiller().getAssassin();
    if (!killer || killer == death->getVictim().getAssassin()) return nullptr;
    auto it = tracked.find(killer);
    return it == tracked.end() ? nullptr : &it->second;
  };
  for (Death* death : deaths)
    if (Stats* killer = scoringKiller(death)) killer->kills++;
  // Conkers take the victim's final kill count, so they need the kills complete.
  for (Death* death : deaths) {
    Stats* killer = scoringKiller(death);
    if (!killer) continue;
    auto victim = tracked.find(death->getVictim().getAssassin());
    killer->conkers += (victim == tracked.end() ? 0 : victim->second.kills) + 1;
  }

  // From the latest death back: deaths at one time share a place and the next
  // earlier one skips the shared places; a victim that died more than once ends
  // with the place of its earliest death.
  int rank = alive;
  int64_t previous = std::numeric_limits<int64_t>::max();
  int ties = 0;
  for (auto it = deaths.rbegin(); it != deaths.rend(); ++it) {
    auto victim = tracked.find((*it)->getVictim().getAssassin());
    if (victim == tracked.end()) continue;
    const int64_t time = (*it)->getEvent()->getEventTime();
    if (time < previous) {
      rank += ties + 1;
      ties = 0;
    } else {
      ties++;
    }
    previous = time;
    victim->second.rank = rank;
  }

  auto* event = new Event();
  event->setEventTime(now);
  event->setActive(true);
  event->setVisible(false);
  const EventViewer view = event->getEventViewer();
  for (const auto& [assassin, state] : states) {
    auto it = tracked.find(assassin.getAssassin());
    if (it == tracked.end()) continue;
    vanilla->addStateChange(
        view, new PluginStateChange(assassin, this, "kills", std::to_string(it->second.kills)));
    vanilla->addStateChange(
        view, new PluginStateChange(assassin, this, "conkers", std::to_string(it->second.conkers)));
    vanilla->addStateChange(
        view, new PluginStateChange(assassin, this, "rank", std::to_string(it->second.rank)));
  }
}

}  // namespace oxmere::stracciatella
