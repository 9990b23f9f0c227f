#include "rules/mulberry/Mulberry.h"

#include <algorithm>
#include <cctype>

#include "plugin/OptionQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/kinds/PluginStateChange.h"
#include "xml/Config.h"

namespace oxmere::mulberry {

namespace {

// The chosen option's text; nullopt when the list is empty or the index is off it.
std::optional<std::string> chosenText(const OptionQuestion& q) {
  int i = q.getAnswerIndex();
  const auto& options = q.getOptions();
  if (i < 0 || i >= static_cast<int>(options.size())) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&options[i])) return *text;
  return std::nullopt;
}

}  // namespace

std::string Mulberry::getDescription() {
  return "Mafia game plugin. Assigns assassins to different classes.";
}

std::vector<ConfigProperty> Mulberry::getConfigProperties() {
  return {{"auto-assign", "Automatically Assign Classes", "true"}};
}

void Mulberry::setPluginName(const std::string& name) {
  Plugin::setPluginName(name);
  std::string auto_ = Config::getConfig(name, "auto-assign").value_or("");
  std::transform(auto_.begin(), auto_.end(), auto_.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  autoassign = auto_ == "TRUE" || auto_ == "YES";
  classes.clear();
  for (int n = 1;; ++n) {
    auto text = Config::getConfig(name, "class-" + std::to_string(n) + "-name");
    if (!text) break;
    classes.push_back(*text);
  }
}

std::optional<QuestionList> Mulberry::updateState(const ViewMap& states,
                                                  const QuestionList& answers,
                                                  const EventViewer& event) {
  // With no class configured there is nothing to choose from.
  if (classes.empty()) return std::nullopt;
  if (answers.empty()) {
    if (autoassign) return std::nullopt;
    QuestionList questions;
    std::vector<OptionQuestion::Option> options(classes.begin(), classes.end());
    for (const auto& [assassin, state] : states) {
      if (state.getProperty(this, "class")) continue;
      auto question = std::make_shared<OptionQuestion>(
          "Select Class for " + assassin.getPlayerName(), options, 0);
      question->setHiddenView(assassin);
      questions.push_back(question);
    }
    if (questions.empty()) return std::nullopt;
    return questions;
  }
  // Matched by the assassin each question was asked about: two players may share a
  // name, and whoever got a class meanwhile keeps it.
  for (const auto& answer : answers) {
    auto q = std::dynamic_pointer_cast<OptionQuestion>(answer);
    if (!q) continue;
    auto assassin = std::dynamic_pointer_cast<AssassinViewer>(q->getHidden());
    auto text = chosenText(*q);
    if (!assassin || !text) continue;
    auto it = states.find(*assassin);
    if (it == states.end() || it->second.getProperty(this, "class")) continue;
    vanilla->addStateChange(event, new PluginStateChange(it->first, this, "class", *text));
  }
  return std::nullopt;
}

bool Mulberry::assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                   const std::string& value) {
  if (property != "class") return false;
  auto stored = state.getProperty(this, "class");
  return stored && *stored == value;
}

QuestionList Mulberry::getQuestions(const AssassinViewer& assassin, const ViewMap& states) {
  // A choice over no classes has no valid answer: a game set up without classes
  // asks nothing rather than offer an empty list.
  if (classes.empty()) return {};
  std::vector<OptionQuestion::Option> options(classes.begin(), classes.end());
  return {std::make_shared<YesNoQuestion>("Give Class", false),
          std::make_shared<OptionQuestion>("Class", options, 0)};
}

void Mulberry::returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                               const ViewMap& states, const QuestionList& answers) {
  if (answers.size() < 2) return;
  auto give = std::dynamic_pointer_cast<YesNoQuestion>(answers[0]);
  auto which = std::dynamic_pointer_cast<OptionQuestion>(answers[1]);
  if (!give || !which || !give->getAnswer()) return;
  // No class configured: there is nothing to give.
  if (auto text = chosenText(*which))
    vanilla->addStateChange(event, new PluginStateChange(assassin, this, "class", *text));
}

CommandTable Mulberry::getCommands() {
  return {{"change-class", new PluginCallCommand([this](const ParamMap&) { changeClass(); })}};
}

}  // namespace oxmere::mulberry
