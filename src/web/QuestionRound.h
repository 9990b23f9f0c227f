// Plugin questions asked in one request and answered in the next. The web has no
// memory between the two: the answering request asks every plugin again and reads
// the posted fields against the questions of that second asking. What the
// umpire saw must be what gets answered, so the form carries, beside each field,
// what identifies its question (plugin, the hidden view's stored reference, kind,
// label and options) and what a plugin needs to draw the same questions again (its
// question seed, see restore). Answers are read only onto a question asked again
// unchanged. answer() takes the round whole: when anything differs, nothing is
// answered and the command shows the new questions under kGameChangedLine (the
// event and assassin forms, whose answers plugins read by position).
// answerUnchanged() takes each question alone (update-state, whose plugins read
// each answer by its hidden assassin): every unchanged question is answered and
// only the new or changed ones are asked again; a plugin with a question seed
// draws its questions together, so its round is still taken whole. A text answer
// too long for a state change's value is refused with its own line (problem()).
// update-state's later forms also carry what was answered in the run's earlier
// rounds (addAnsweredFields): such a question, "no" included, stays answered while
// it is asked unchanged, and is neither shown nor handed back again. Without that,
// a "no" (which stores nothing) came back as a new question every other round.
//
// Use, in a command that asks plugins:
//   asking request:    QuestionRound round;
//                      for each plugin: round.add(plugin, its questions);
//                      if (!round.empty()) round.addFields(form);
//   answering request: QuestionRound::restore(params, plugins);   // before asking
//                      QuestionRound round; round.add(...) as above;
//                      if (!round.answer(params)) {
//                        out("<p>", "   " + round.problem(), "</p>");
//                        show the round again (addFields) and stop;
//                      }
//                      hand each plugin its answered list: *round.get(plugin).
//
// Fields, for the plugin name N (Plugin::getPluginName) and question index i:
//   "::N/Check/i", "::N/Text/i", "::N/Option/i"   the answer (umpirecgi::getPluginField)
//   "::N/Asked/i"   kind word, ":", label          what was asked
//   "::N/About/i"   hidden view's stored reference ("" for none)
//   "::N/Options/i" a fingerprint of an option question's list (an answer is an
//                   index into it)
//   "::N/Seed"      the plugin's question seed, when it has one
//   "::N/Answered/k" a fingerprint of a question answered in an earlier round
//                   (identity as above; never for a plugin with a seed)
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

struct UnchangedAnswers;

class QuestionRound {
 public:
  static const char* const kGameChangedLine;

  // Gives each plugin back, from the posted fields, what it needs to ask the same
  // questions again (the targets plugin's proposal seed). Call before asking. A
  // seed that is not a whole number throws Exception.
  static void restore(const ParamMap& params, const PluginMap& plugins);
  // Whether the request carries answers or identities of a round ("::" fields).
  static bool posted(const ParamMap& params);

  // One plugin's questions, in the order the plugin returned them; plugins in the
  // order added (the plugin map's order). An empty list asks nothing and is not kept.
  void add(Plugin* plugin, QuestionList questions);
  bool empty() const;
  // The plugin's list, or nullptr when it asked nothing this round.
  const QuestionList* get(const Plugin* plugin) const;
  const std::vector<std::pair<Plugin*, QuestionList>>& entries() const { return rounds; }

  // One field per question (umpirecgi::getPluginField: "::" + plugin + kind +
  // index), then the hidden fields that identify the round.
  void addFields(brackle::cgi::HTMLForm& form) const;

  // Stores the posted answers in this round's questions. False, with nothing
  // stored and problem() saying why, when the posted identities do not match this
  // round's questions (kGameChangedLine; also when none were posted for a round
  // that has questions, or some for a round that has none) or a text answer is
  // longer than a state change's value holds. An answer field that names no
  // question of the round, an index or option that is not a decimal number, or an
  // option outside the question's list throws Exception (a forged request).
  bool answer(const ParamMap& params);
  // Stores the posted answer of every question of this round that was shown and is
  // asked again unchanged, and splits the round into those and the rest (see
  // UnchangedAnswers). A seeded plugin's questions count as unchanged only when its
  // whole list is. A text answer too long for a state value leaves its question
  // unanswered, with problem() saying why. Forged fields throw as in answer(); an
  // answer to a question that changed is simply not used.
  UnchangedAnswers answerUnchanged(const ParamMap& params);
  // Hidden fields that name every question of `rounds` as answered, for the next
  // round's form (plugins with a question seed left out: their rounds are drawn
  // afresh and taken whole).
  static void addAnsweredFields(brackle::cgi::HTMLForm& form,
                                const std::vector<const QuestionRound*>& rounds);
  // The line that says why answer() refused, or why answerUnchanged() left a text
  // answer unused; empty when there was none.
  const std::string& problem() const { return refusal; }

 private:
  // For each question of `rounds`, the posted index it was shown under, or -1.
  using Matches = std::vector<std::vector<int>>;
  Matches match(const ParamMap& params, bool wholeRounds, size_t* shown) const;
  // Checks the posted answers to matched questions and stores them, or with
  // `allOrNothing` none at all when a text is too long; returns, per question,
  // whether its answer was stored.
  std::vector<std::vector<bool>> store(const ParamMap& params, const Matches& matches,
                                       bool allOrNothing);

  std::vector<std::pair<Plugin*, QuestionList>> rounds;
  std::string refusal;
};

// answerUnchanged's split of a round, each part in the round's order.
struct UnchangedAnswers {
  QuestionRound answered;  // questions asked again unchanged, their answers stored
  QuestionRound askAgain;  // new or changed questions (and refused texts), unanswered
  QuestionRound earlier;   // asked unchanged since an earlier round answered them
  size_t shown = 0;        // questions the umpire was shown
  size_t used = 0;         // of those, the ones whose answers were stored
};

}  // namespace oxmere
