// Plugin questions asked in one request and answered in the next. The web has no
// memory between the two: the answering request asks every plugin again and reads
// the posted fields against the questions of that second asking. What the
// umpire saw must be what gets answered, so the form carries, beside each field,
// what identifies its question (plugin, the hidden view's stored reference, label)
// and what a plugin needs to draw the same questions again (see restore). When
// the questions asked again differ from the posted ones, nothing is answered: the
// command shows the new questions under kGameChangedLine.
//
// Use, in a command that asks plugins:
//   asking request:    QuestionRound round; round.add(plugin, questions) ...;
//                      round.addFields(form)
//   answering request: QuestionRound::restore(params, plugins) before asking again;
//                      round.add(...) as above; if (!round.answer(params)) show the
//                      round again with kGameChangedLine; else hand each plugin its
//                      answered list (round.get(plugin)).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cgi/HTMLForm.h"
#include "plugin/Command.h"
#include "plugin/Plugin.h"
#include "plugin/PluginMap.h"
#include "plugin/Question.h"

namespace oxmere {

class QuestionRound {
 public:
  static const char* const kGameChangedLine;

  // Gives each plugin back, from the posted fields, what it needs to ask the same
  // questions again (the targets plugin's proposal seed). Call before asking.
  static void restore(const ParamMap& params, const PluginMap& plugins);

  // One plugin's questions, in the order the plugin returned them; plugins in the
  // order added (the plugin map's order).
  void add(Plugin* plugin, QuestionList questions);
  bool empty() const;
  // The plugin's list, or nullptr when it asked nothing this round.
  const QuestionList* get(const Plugin* plugin) const;
  const std::vector<std::pair<Plugin*, QuestionList>>& entries() const { return rounds; }

  // One field per question (umpirecgi::getPluginField: "::" + plugin + kind +
  // index), then the hidden fields that identify the round.
  void addFields(brackle::cgi::HTMLForm& form) const;

  // Stores the posted answers in this round's questions. False, with nothing
  // stored, when the posted identities do not match this round's questions (or
  // none were posted for a round that has questions).
  bool answer(const ParamMap& params);

 private:
  std::vector<std::pair<Plugin*, QuestionList>> rounds;
};

}  // namespace oxmere
