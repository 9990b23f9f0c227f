/*
 * Tracks whether each assassin is competent and by when they must prove it again. Both facts are
 * plugin state changes filed through vanilla: "competent" holds the text "true" or "false", and
 * "competency" holds a deadline number as text. Event questions renew or extend deadlines,
 * updateState offers to mark overdue assassins incompetent, and the emails and the dump-deadlines
 * command read the same fields. setPluginName loads the settings and start time the other methods
 * use, so it must run before them.
 */
#include "rules/chocolate/Chocolate.h"

#include <algorithm>
#include <iostream>

#include "base/Clock.h"
#include "base/Tools.h"
#include "exceptions/TimeParseException.h"
#include "plugin/AssassinQuestions.h"
#include "plugin/PluginSettings.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/StateChange.h"
#include "records/kinds/PluginStateChange.h"
#include "xml/Config.h"

namespace oxmere::chocolate {

namespace {}  // namespace

std::string Chocolate::getDescription() { return "Tracks the competency of players"; }

std::vector<ConfigProperty> Chocolate::getConfigProperties() {
  return {
      {"deadline-at", "String to print competence deadline in emails",
       "Your competence deadline is at: "},
      {"incompetent", "String to print in email if you are incompetent",
       "You are currently marked as incompetent. I suggest you get out there and do something "
       "about it!"},
      {"default-extension", "Default competence extension", "7"},
      {"warning", "Days before competence deadline to warn", "2"},
  };
}

// Each call reads the four settings under the given name, replacing whatever an earlier call
// loaded.
void Chocolate::setPluginName(const std::string& name) {
  Plugin::setPluginName(name);
  deadlineString = PluginSettings::text(name, "deadline-at");
  incoString = PluginSettings::text(name, "incompetent");
  defaultDays = PluginSettings::requiredInt(name, "default-extension");
  warningDays = PluginSettings::requiredInt(name, "warning");
  startTime = 0;
  // startTime stays 0 when the vanilla game-start-date is empty or cannot be parsed.
  if (auto start = Config::getVanillaSetting("game-start-date"); !start.empty()) {
    try {
      startTime = Tools::unFormatTime(start);
    } catch (const TimeParseException&) {
      startTime = 0;
    }
  }
}

// A stored competency wins; otherwise every assassin without one shares startTime plus defaultDays
// times DAYSMILI.
int64_t Chocolate::effectiveDeadline(const AssassinStateViewer& state) const {
  if (auto stored = state.getProperty(this, "competency"))
    return PluginSettings::parseLong(*stored);
  return startTime + defaultDays * DAYSMILI;
}

bool Chocolate::isCompetent(const AssassinStateViewer& state) const {
  return state.getBoolProperty(this, "competent");
}

// This run's states take precedence; an assassin absent from them falls back to vanilla's current
// state.
AssassinStateViewer Chocolate::stateOf(const AssassinViewer& assassin, const ViewMap& states) {
  auto it = states.find(assassin);
  if (it != states.end()) return it->second;
  return vanilla->getState(assassin);
}

// When an event's time moves, a competency change of this plugin is replaced by one shifted by the
// same amount: a stored 1000, with the time moved from 200 to 500, becomes 1300. Other plugins,
// other fields, non-text values and changes without an event are left alone.
void Chocolate::stateChangeTimeChanged(StateChange* change, int oldTime, int newTime) {
  if (change->getPluginName() != getPluginName() || change->getFieldName() != "competency") return;
  auto text = change->getStringValue();
  auto event = change->getEventViewer();
  if (!text || !event) return;
  // The difference is taken in 64 bits, so subtracting the two int times cannot overflow.
  int64_t moved = PluginSettings::parseLong(*text) + (int64_t{newTime} - oldTime);
  vanilla->removeStateChange(*event, change);
  vanilla->addStateChange(*event, new PluginStateChange(change->getAssassinViewer(), this,
                                                        "competency", std::to_string(moved)));
}

std::optional<QuestionList> Chocolate::updateState(const ViewMap& states,
                                                   const QuestionList& answers,
                                                   const EventViewer& event) {
  // The clock may move on between the asking and the answering call: someone newly
  // past the deadline then has no answer and is left for the next run.
  int64_t now = Clock::currentTimeMillis();
  return askYesNoPerAssassin(
      states, answers,
      [&](const AssassinStateViewer& state) {
        // Only assassins still marked competent, past their deadline, active and alive are
        // candidates.
        return isCompetent(state) && effectiveDeadline(state) < now && state.isActive() &&
               state.isAlive();
      },
      [](const AssassinViewer& assassin) {
        return "Make " + assassin.getPlayerName() + " Incompetent?";
      },
      true,
      [&](const AssassinViewer& assassin) {
        // The action records competent as "false" and leaves the stored deadline as it was.
        vanilla->addStateChange(event, new PluginStateChange(assassin, this, "competent", "false"));
      });
}

bool Chocolate::assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                    const std::string& value) {
  // Only the "competent" property is answered, by exact text comparison with the stored "true" or
  // "false".
  if (property != "competent") return false;
  auto stored = state.getProperty(this, "competent");
  return stored && *stored == value;
}

bool Chocolate::playerNeedsEmail(const AssassinStateViewer& state) {
  // Incompetent assassins, and competent ones with no stored deadline, never get this email.
  auto stored = state.getProperty(this, "competency");
  if (!isCompetent(state) || !stored) return false;
  return Clock::currentTimeMillis() > PluginSettings::parseLong(*stored) + warningDays * DAYSMILI;
}

std::optional<std::string> Chocolate::generateEmail(const AssassinStateViewer& state,
                                                    const ViewMap& states) {
  // Incompetent assassins get the configured incompetent text with no deadline.
  if (!isCompetent(state)) return incoString;
  return deadlineString + Tools::formatTime(effectiveDeadline(state));
}

QuestionList Chocolate::getQuestions(const EventViewer& event, const ViewMap& states) {
  QuestionList questions;
  // Each participant gets two questions, in this order: a yes/no that defaults to yes and is
  // worded by current competence, then the extension in days, which defaults to defaultDays.
  for (const auto& [number, assassin] : event.getParticipants()) {
    std::string name = assassin.getPlayerName();
    std::string label = isCompetent(stateOf(assassin, states))
                            ? "Update competency for " + name + "?"
                            : "Redeem " + name + " from incompetency?";
    auto update = std::make_shared<YesNoQuestion>(label, true);
    auto days =
        std::make_shared<TextQuestion>("Competency Extension (days):", std::to_string(defaultDays));
    // Both name the participant, so a front end can tell whose answers they are.
    update->setHiddenView(assassin);
    days->setHiddenView(assassin);
    questions.push_back(update);
    questions.push_back(days);
  }
  return questions;
}

void Chocolate::returnQuestions(const EventViewer& event, const ViewMap& states,
                                const QuestionList& answers) {
  forEachParticipantAnswerPair(
      event, answers,
      [&](const AssassinViewer& assassin, const YesNoQuestion& update,
          const TextQuestion& daysQuestion) {
        // The days are read before the answer: a bad number fails even without an update.
        int32_t days = PluginSettings::parseInt(daysQuestion.getAnswerOrDefault());
        if (!update.getAnswer()) return;
        vanilla->addStateChange(event, new PluginStateChange(assassin, this, "competent", "true"));
        // The deadline counts from the event's time: 7 days from an event at time T gives T plus 7
        // times DAYSMILI.
        int64_t deadline = days * DAYSMILI + event.getTime();
        auto stored = stateOf(assassin, states).getProperty(this, "competency");
        // A missing deadline counts as 0, so one is always written. A later stored deadline is
        // never shortened; in that case only competence is restored.
        int64_t current = stored ? PluginSettings::parseLong(*stored) : 0;
        if (current < deadline)
          vanilla->addStateChange(
              event, new PluginStateChange(assassin, this, "competency", std::to_string(deadline)));
      });
}

QuestionList Chocolate::getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
  // Fixed default, not the configured extension.
  return {std::make_shared<TextQuestion>("Initial Competence Period (Days):", "7")};
}

void Chocolate::returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                                const ViewMap& states, const QuestionList& answers) {
  auto daysQuestion =
      answers.empty() ? nullptr : std::dynamic_pointer_cast<TextQuestion>(answers[0]);
  // Nothing is recorded when the first answer is missing or is not a text question.
  if (!daysQuestion) return;
  int32_t days = PluginSettings::parseInt(daysQuestion->getAnswerOrDefault());
  // Counted from the later of the event time and the game start, so an assassin added before the
  // start still gets the full period after it.
  int64_t deadline = days * DAYSMILI + std::max(event.getTime(), startTime);
  vanilla->addStateChange(event, new PluginStateChange(assassin, this, "competent", "true"));
  vanilla->addStateChange(
      event, new PluginStateChange(assassin, this, "competency", std::to_string(deadline)));
}

CommandTable Chocolate::getCommands() {
  return {{"dump-deadlines",
           new PluginCallCommand([this](const ParamMap& params) { dumpDeadlines(params); })}};
}

void Chocolate::dumpDeadlines(const ParamMap& params) {
  // With "-i", the incompetent assassins are listed instead of the competent ones.
  bool incompetent = params.count("-i") > 0;
  for (const auto& [assassin, state] : vanilla->getState()) {
    if (!state.isAlive() || !state.isActive()) continue;
    if (isCompetent(state) == incompetent) continue;
    // One line per assassin: the player name, a comma, then the formatted effective deadline.
    std::cout << assassin.getPlayerName() << "," << Tools::formatTime(effectiveDeadline(state))
              << "\n";
  }
  std::cout << std::flush;
}

}  // namespace oxmere::chocolate
