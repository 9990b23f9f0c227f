/*
 * Turns plugins' questions into form fields and reads the posted answers back, all under field
 * names of the form "::plugin/Kind/index". Beside each answer field, addFields writes hidden
 * fields with what was asked (kind and label), about which record, a fingerprint of an option
 * list, and the plugin's question seed. restore puts posted seeds back on the plugins. match pairs
 * the current questions with the shown ones by those hidden fields, and store checks every posted
 * answer before setting any. answer() needs every question to match, while answerUnchanged()
 * matches question by question and sorts each plugin's questions into answered, asked again, and
 * answered in an earlier round.
 */
#include "web/QuestionRound.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "base/Fnv1a.h"
#include "base/WholeNumber.h"
#include "cgi/CheckBox.h"
#include "cgi/DropDown.h"
#include "cgi/HiddenField.h"
#include "cgi/TextField.h"
#include "exceptions/Exception.h"
#include "forms/CanonicalEntityField.h"
#include "plugin/OptionQuestion.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "store/ColumnWidths.h"
#include "web/umpirecgi.h"

namespace oxmere {

// The refusal that answer() sets when the posted round no longer matches the questions as they
// stand.
const char* const QuestionRound::kGameChangedLine =
    "The game changed after these questions were asked, so none of the answers were used; "
    "please answer the questions as they stand now.";

namespace {

namespace cgi = brackle::cgi;

// splitName drops the first two characters after checking this prefix, so the prefix must stay two
// characters long.
const char* const kPrefix = "::";

// The kind word of a question's fields; nullptr for a kind the web cannot ask.
const char* kindWord(const Question& question) {
  // The word becomes part of each field name and of askedText, so store can refuse a posted "Text"
  // field that lands on an option question.
  if (dynamic_cast<const OptionQuestion*>(&question)) return "Option";
  if (dynamic_cast<const TextQuestion*>(&question)) return "Text";
  if (dynamic_cast<const YesNoQuestion*>(&question)) return "Check";
  return nullptr;
}

// A posted "::" field name taken apart: "::N/Kind/i" or "::N/Kind".
struct FieldName {
  std::string plugin;
  std::string kind;
  std::string index;  // empty when there is none
};

// Example: "::Targets/Option/3" gives plugin "Targets", kind "Option", index "3", and
// "::Targets/Seed" gives an empty index. Anything after the second slash goes into index whole, so
// "::A/B/c/d" gives "c/d", which the later number parse rejects.
std::optional<FieldName> splitName(const std::string& key) {
  if (key.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::string rest = key.substr(2);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  FieldName name{rest.substr(0, slash), "", ""};
  const size_t next = rest.find('/', slash + 1);
  if (next == std::string::npos) {
    name.kind = rest.substr(slash + 1);
  } else {
    name.kind = rest.substr(slash + 1, next - slash - 1);
    name.index = rest.substr(next + 1);
  }
  return name;
}

// The kinds that carry an answer, as against the hidden Asked, About, Options, Seed and Answered
// fields.
bool isAnswerKind(const std::string& kind) {
  return kind == "Check" || kind == "Text" || kind == "Option";
}

// A posted value as its text: the request decoder turns stored references into
// records, and a value posted twice into a list (its first value counts).
std::optional<std::string> textOf(const ParamValue& value) {
  // A stored reference that decoded to null counts as an empty text rather than as no value.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* record = std::get_if<CanonicalEntity*>(&value))
    return *record ? (*record)->toString() : std::string();
  if (const auto* list = std::get_if<std::vector<ParamItem>>(&value)) {
    if (list->empty()) return std::nullopt;
    const ParamItem& first = list->front();
    if (const auto* text = std::get_if<std::string>(&first)) return *text;
    if (const auto* record = std::get_if<CanonicalEntity*>(&first))
      return *record ? (*record)->toString() : std::string();
  }
  return std::nullopt;
}

// Browsers send line breaks as CR LF and the request decoder trims blanks at the
// ends, so labels are compared with every run of control bytes and blanks made one
// blank and the ends trimmed.
std::string normalised(const std::string& text) {
  // Example: "Text:Who\r\n  is " becomes "Text:Who is". A gap is written only before a later
  // visible byte, so leading and trailing runs vanish.
  std::string out;
  bool gap = false;
  for (unsigned char c : text) {
    if (c <= 32) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += static_cast<char>(c);
  }
  return out;
}

// Example: an option question labelled "Pick" gives "Option:Pick"; a kind the web cannot ask gives
// ":Pick".
std::string askedText(const Question& question) {
  const char* kind = kindWord(question);
  return std::string(kind ? kind : "") + ":" + question.getLabel();
}

// The hidden view's stored reference form; "" for none.
std::string aboutText(const Question& question) {
  auto hidden = question.getHidden();
  if (!hidden || !hidden->getRecord()) return "";
  return hidden->getRecord()->toString();
}

// Whether the posted reference names the question's hidden record. The decoder
// leaves nothing for a reference to id 0 (a record not yet written).
bool sameAbout(const ParamValue& posted, const Question& question) {
  // A posted monostate matches only a question whose hidden record exists and has id 0, because
  // the decoder left nothing for that reference.
  auto hidden = question.getHidden();
  CanonicalEntity* record = hidden ? hidden->getRecord() : nullptr;
  if (std::holds_alternative<std::monostate>(posted)) return record && record->getId() == 0;
  std::optional<std::string> text = textOf(posted);
  return text && *text == aboutText(question);
}

// A short fingerprint of an option question's list, so that an answer (an
// index) is never read against other options than the ones shown; "" for other
// kinds. FNV-1a over the options' texts and stored references.
std::string optionsText(const Question& question) {
  // Text options are hashed with a "t" in front and records with an "r", so a text equal to a
  // record's stored form still hashes differently; a null record hashes as a bare "r".
  const auto* option = dynamic_cast<const OptionQuestion*>(&question);
  if (!option) return "";
  Fnv1a hash;
  for (const OptionQuestion::Option& o : option->getOptions()) {
    if (const auto* text = std::get_if<std::string>(&o)) {
      hash.part("t" + *text);
    } else {
      CanonicalEntity* record = nullptr;
      if (const auto* r = std::get_if<CanonicalEntity*>(&o)) record = *r;
      if (const auto* v = std::get_if<std::shared_ptr<CanonicalViewer>>(&o))
        record = *v ? (*v)->getRecord() : nullptr;
      hash.part(record ? "r" + record->toString() : "r");
    }
  }
  return hash.hex();
}

// What identifies a question across rounds, short: FNV-1a over what was asked,
// about whom and over which options.
std::string fingerprint(const Question& question) {
  // This is what the "Answered" fields carry, so a question asked again with the same label,
  // record and options is recognised in a later round.
  Fnv1a hash;
  for (const std::string& part : {askedText(question), aboutText(question), optionsText(question)})
    hash.part(part);
  return hash.hex();
}

// Unlike match, which skips a bad position, an answer field with one is an error, since its answer
// could not be placed.
int indexOf(const FieldName& name, const std::string& key) {
  std::optional<int> index = parseWhole<int, NumberRule::kExact>(name.index);
  if (!index || *index < 0)
    throw Exception("Question field \"" + key + "\": \"" + name.index +
                    "\" is not a question's position");
  return *index;
}

}  // namespace

// Returns nullptr for a kind the web cannot ask. Whether the options are records is judged by the
// first option alone.
std::unique_ptr<cgi::Field> umpirecgi::getPluginField(const Plugin& plugin,
                                                      const Question& question, int index) {
  const char* kind = kindWord(question);
  if (!kind) return nullptr;
  const std::string name =
      kPrefix + plugin.getPluginName() + "/" + kind + "/" + std::to_string(index);
  const std::string label = question.getLabel();
  if (const auto* option = dynamic_cast<const OptionQuestion*>(&question)) {
    const std::vector<OptionQuestion::Option>& options = option->getOptions();
    const int def = option->getDefault();
    const bool records =
        !options.empty() &&
        (std::holds_alternative<CanonicalEntity*>(options.front()) ||
         std::holds_alternative<std::shared_ptr<CanonicalViewer>>(options.front()));
    if (records) {
      // A record list has no blank entry to fall back on, so a default outside 0..size-1 is
      // refused.
      if (def < 0 || def >= static_cast<int>(options.size()))
        throw Exception("Question \"" + label + "\" of plugin " + plugin.getPluginName() +
                        ": default " + std::to_string(def) + " is not one of its " +
                        std::to_string(options.size()) + " options");
      const OptionQuestion::Option& chosen = options[static_cast<size_t>(def)];
      CanonicalEntity* defRecord = nullptr;
      if (const auto* record = std::get_if<CanonicalEntity*>(&chosen)) defRecord = *record;
      if (const auto* view = std::get_if<std::shared_ptr<CanonicalViewer>>(&chosen))
        defRecord = *view ? (*view)->getRecord() : nullptr;
      return std::make_unique<CanonicalEntityField>(name, label, options, defRecord, true);
    }
    std::vector<std::string> texts;
    // Plain options are shown by their printable text and posted back as their index.
    for (const OptionQuestion::Option& o : options) texts.push_back(OptionQuestion::printable(o));
    return std::make_unique<cgi::DropDown>(name, label, texts, def, true);
  }
  if (const auto* text = dynamic_cast<const TextQuestion*>(&question))
    return std::make_unique<cgi::TextField>(name, label, text->getDefault());
  // kindWord was not null and the question is neither Option nor Text, so only a YesNoQuestion
  // reaches this cast.
  const auto& yesNo = dynamic_cast<const YesNoQuestion&>(question);
  return std::make_unique<cgi::CheckBox>(name, label, yesNo.getDefault());
}

void QuestionRound::restore(const ParamMap& params, const PluginMap& plugins) {
  for (const auto& [key, value] : params) {
    std::optional<FieldName> name = splitName(key);
    // Only "::plugin/Seed" with no index carries a seed.
    if (!name || name->kind != "Seed" || !name->index.empty()) continue;
    Plugin* plugin = plugins.lookup(name->plugin);
    // A plugin no longer loaded: the round will not match, and answer() says so.
    if (!plugin) continue;
    const std::string text = textOf(value).value_or("");
    std::optional<int64_t> seed = parseWhole<int64_t, NumberRule::kExact>(text);
    // A seed that is not a whole number stops the request instead of seeding the plugin wrongly.
    if (!seed) throw Exception("Question seed \"" + text + "\" is not a whole number");
    plugin->setQuestionSeed(*seed);
  }
}

// Any "::" key, answer or hidden, means a question form was posted.
bool QuestionRound::posted(const ParamMap& params) {
  for (const auto& [key, value] : params)
    if (splitName(key)) return true;
  return false;
}

void QuestionRound::add(Plugin* plugin, QuestionList questions) {
  // Empty lists are not kept, so empty() is true exactly when no plugin has a question to ask.
  if (questions.empty()) return;
  rounds.emplace_back(plugin, std::move(questions));
}

bool QuestionRound::empty() const { return rounds.empty(); }

const QuestionList* QuestionRound::get(const Plugin* plugin) const {
  for (const auto& [p, questions] : rounds)
    if (p == plugin) return &questions;
  return nullptr;
}

// All answer fields are added first and the hidden fields after. A null entry is skipped but keeps
// its position, so indexes stay the list's positions.
void QuestionRound::addFields(cgi::HTMLForm& form) const {
  for (const auto& [plugin, questions] : rounds) {
    for (size_t i = 0; i < questions.size(); ++i) {
      if (!questions[i]) continue;
      if (std::unique_ptr<cgi::Field> field =
              umpirecgi::getPluginField(*plugin, *questions[i], static_cast<int>(i)))
        form.addField(field.release());
    }
  }
  for (const auto& [plugin, questions] : rounds) {
    const std::string base = kPrefix + plugin->getPluginName() + "/";
    for (size_t i = 0; i < questions.size(); ++i) {
      if (!questions[i]) continue;
      const std::string index = std::to_string(i);
      // Questions whose kind gets no answer field still get Asked and About fields, so match
      // counts them as shown.
      form.addField(new cgi::HiddenField(base + "Asked/" + index, askedText(*questions[i])));
      form.addField(new cgi::HiddenField(base + "About/" + index, aboutText(*questions[i])));
      if (const std::string options = optionsText(*questions[i]); !options.empty())
        form.addField(new cgi::HiddenField(base + "Options/" + index, options));
    }
    // Only a plugin that reports a seed gets a Seed field.
    if (std::optional<int64_t> seed = plugin->getQuestionSeed())
      form.addField(new cgi::HiddenField(base + "Seed", std::to_string(*seed)));
  }
}

QuestionRound::Matches QuestionRound::match(const ParamMap& params, bool wholeRounds,
                                            size_t* shown) const {
  // What the umpire was shown: (plugin, index) -> what was asked, about whom, and
  // over which options.
  struct Shown {
    std::optional<std::string> asked;
    const ParamValue* about = nullptr;
    std::string options;
  };
  // Keyed by (plugin name, index); the map is ordered, so lower_bound({name, 0}) walks one
  // plugin's entries in rising index order.
  std::map<std::pair<std::string, int>, Shown> posted;
  for (const auto& [key, value] : params) {
    std::optional<FieldName> name = splitName(key);
    if (!name || (name->kind != "Asked" && name->kind != "About" && name->kind != "Options"))
      continue;
    std::optional<int> index = parseWhole<int, NumberRule::kExact>(name->index);
    if (!index || *index < 0) continue;  // no question of ours ever has it
    Shown& entry = posted[{name->plugin, *index}];
    if (name->kind == "Asked")
      entry.asked = textOf(value).value_or("");
    else if (name->kind == "Options")
      entry.options = textOf(value).value_or("");
    else
      entry.about = &value;
  }
  // Counts the distinct positions that posted any hidden field, which answer() compares with the
  // number of questions.
  if (shown) *shown = posted.size();
  auto same = [](const Shown& was, const Question* question) {
    // Both Asked and About must have been posted. Options is compared raw, so two non-option
    // questions both give "".
    return question && was.asked && was.about &&
           normalised(*was.asked) == normalised(askedText(*question)) &&
           sameAbout(*was.about, *question) && was.options == optionsText(*question);
  };

  Matches matches;
  for (const auto& [plugin, questions] : rounds) {
    // at[i] becomes the index question i was shown under, or stays -1 when it matched none.
    std::vector<int>& at = matches.emplace_back(questions.size(), -1);
    const std::string name = plugin->getPluginName();
    std::vector<std::pair<int, const Shown*>> ofPlugin;  // by index, ascending
    for (auto it = posted.lower_bound({name, 0}); it != posted.end() && it->first.first == name;
         ++it)
      ofPlugin.emplace_back(it->first.second, &it->second);
    // A seeded plugin's proposals depend on one another: all or none.
    if (wholeRounds || plugin->getQuestionSeed()) {
      // Example: three questions and posted indexes 0, 1, 2 that all match give at = {0, 1, 2}.
      // Posted indexes 0, 2, 3 fail at i = 1 and leave every entry at -1.
      bool whole = ofPlugin.size() == questions.size();
      for (size_t i = 0; whole && i < questions.size(); ++i)
        whole = ofPlugin[i].first == static_cast<int>(i) &&
                same(*ofPlugin[i].second, questions[i].get());
      if (whole)
        for (size_t i = 0; i < questions.size(); ++i) at[i] = static_cast<int>(i);
      continue;
    }
    // Otherwise each question finds the first shown one like it; a question shown
    // twice alike is matched in order.
    std::vector<bool> taken(ofPlugin.size(), false);
    for (size_t i = 0; i < questions.size(); ++i) {
      for (size_t k = 0; k < ofPlugin.size(); ++k) {
        if (taken[k] || !same(*ofPlugin[k].second, questions[i].get())) continue;
        taken[k] = true;
        at[i] = ofPlugin[k].first;
        break;
      }
    }
  }
  return matches;
}

std::vector<std::vector<bool>> QuestionRound::store(const ParamMap& params, const Matches& matches,
                                                    bool allOrNothing) {
  // The round's questions by the plugin name and the index they were shown under.
  std::map<std::pair<std::string, int>, std::pair<size_t, size_t>> byShown;
  // Positions that were shown at all, so that an answer to a question that has since changed is
  // skipped and not treated as an error.
  std::set<std::pair<std::string, int>> shown;
  for (const auto& [key, value] : params) {
    std::optional<FieldName> name = splitName(key);
    if (!name || name->kind != "Asked") continue;
    std::optional<int> index = parseWhole<int, NumberRule::kExact>(name->index);
    if (index && *index >= 0) shown.insert({name->plugin, *index});
  }
  // Inverts the matches: a shown (plugin, index) leads to the round's question list and position.
  for (size_t p = 0; p < rounds.size(); ++p)
    for (size_t i = 0; i < matches[p].size(); ++i)
      if (matches[p][i] >= 0) byShown[{rounds[p].first->getPluginName(), matches[p][i]}] = {p, i};

  // The answers, checked whole before any is stored.
  struct Answer {
    size_t plugin, index;
    std::string kind;
    std::string text;
  };
  std::vector<Answer> answers;
  std::set<std::pair<size_t, size_t>> refused;
  for (const auto& [key, value] : params) {
    std::optional<FieldName> name = splitName(key);
    if (!name || !isAnswerKind(name->kind)) continue;
    const int index = indexOf(*name, key);
    auto at = byShown.find({name->plugin, index});
    if (at == byShown.end()) {
      // An answer to a question that was shown but has changed is not used.
      if (shown.count({name->plugin, index})) continue;
      throw Exception("Question field \"" + key + "\" names no question that was asked");
    }
    const auto [p, i] = at->second;
    Question* question = rounds[p].second[i].get();
    const char* kind = kindWord(*question);
    // The posted kind must be the question's present kind, or the text would be read as the wrong
    // type.
    if (!kind || name->kind != kind)
      throw Exception("Question field \"" + key + "\" does not fit its question \"" +
                      question->getLabel() + "\"");
    const std::string text = textOf(value).value_or("");
    if (name->kind == "Option") {
      auto* option = dynamic_cast<OptionQuestion*>(question);
      std::optional<int> chosen = parseWhole<int, NumberRule::kExact>(text);
      // An option answer is an index into the options as they are now, which optionsText has
      // already tied to the shown list.
      if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(option->getOptions().size()))
        throw Exception("Question field \"" + key + "\": \"" + text +
                        "\" is not one of the question's options");
    }
    if (name->kind == "Text") {
      // A too-long text refuses only its own question. The first refusal is kept, and checking
      // goes on with the other fields.
      if (auto tooLong = widths::refusal("The answer to \"" + question->getLabel() + "\"", text,
                                         widths::kValue)) {
        if (refusal.empty()) refusal = *tooLong;
        refused.insert({p, i});
        continue;
      }
    }
    answers.push_back({p, i, name->kind, text});
  }

  // A question counts as stored when it was matched, unless its text was refused.
  std::vector<std::vector<bool>> stored;
  for (const std::vector<int>& at : matches) {
    std::vector<bool>& row = stored.emplace_back();
    for (int shownAt : at) row.push_back(shownAt >= 0);
  }
  for (const auto& [p, i] : refused) stored[p][i] = false;
  // With allOrNothing, one refused text leaves every question unanswered and reports all as not
  // stored.
  if (allOrNothing && !refused.empty()) {
    for (std::vector<bool>& row : stored) row.assign(row.size(), false);
    return stored;
  }
  // Answers are set only after the loop above has checked every field, so a thrown refusal leaves
  // no question half answered.
  for (const Answer& a : answers) {
    Question* question = rounds[a.plugin].second[a.index].get();
    if (!stored[a.plugin][a.index]) continue;
    // A checked box posts "on"; any other posted text sets the answer to no.
    if (a.kind == "Check")
      static_cast<YesNoQuestion*>(question)->setAnswer(a.text == "on");
    else if (a.kind == "Text")
      static_cast<TextQuestion*>(question)->setAnswer(a.text);
    else
      static_cast<OptionQuestion*>(question)->setAnswer(
          *parseWhole<int, NumberRule::kExact>(a.text));
  }
  return stored;
}

bool QuestionRound::answer(const ParamMap& params) {
  refusal.clear();
  size_t shown = 0, expected = 0;
  // Matching here is whole-round for every plugin, seeded or not.
  const Matches matches = match(params, true, &shown);
  bool whole = true;
  for (const std::vector<int>& at : matches) {
    expected += at.size();
    for (int shownAt : at) whole = whole && shownAt >= 0;
  }
  // shown != expected catches positions posted for questions that are gone. Example: rounds of 2
  // and 3 questions expect 5, so hidden fields for 6 positions are refused.
  if (!whole || shown != expected) {
    refusal = kGameChangedLine;
    return false;
  }
  store(params, matches, true);
  // False when a text answer was too long; in that case store has set nothing.
  return refusal.empty();
}

UnchangedAnswers QuestionRound::answerUnchanged(const ParamMap& params) {
  refusal.clear();
  UnchangedAnswers out;
  // Per-question matching: an unchanged question keeps its answer even when others in the round
  // changed.
  const Matches matches = match(params, false, &out.shown);
  const std::vector<std::vector<bool>> stored = store(params, matches, false);
  // The questions earlier rounds of the run answered, by plugin name.
  std::set<std::pair<std::string, std::string>> answeredBefore;
  // The fingerprints that addAnsweredFields wrote in earlier rounds of the run.
  for (const auto& [key, value] : params) {
    std::optional<FieldName> name = splitName(key);
    if (name && name->kind == "Answered")
      answeredBefore.insert({name->plugin, textOf(value).value_or("")});
  }
  for (size_t p = 0; p < rounds.size(); ++p) {
    Plugin* plugin = rounds[p].first;
    const bool seeded = plugin->getQuestionSeed().has_value();
    QuestionList answered, again, earlier;
    for (size_t i = 0; i < rounds[p].second.size(); ++i) {
      const std::shared_ptr<Question>& question = rounds[p].second[i];
      // Seeded plugins never use the earlier list, since their questions depend on one another and
      // must be answered together.
      if (stored[p][i])
        answered.push_back(question);
      else if (!seeded && question &&
               answeredBefore.count({plugin->getPluginName(), fingerprint(*question)}))
        earlier.push_back(question);
      else
        again.push_back(question);
    }
    // used counts the answers taken across all plugins.
    out.used += answered.size();
    out.answered.add(plugin, std::move(answered));
    out.askAgain.add(plugin, std::move(again));
    out.earlier.add(plugin, std::move(earlier));
  }
  return out;
}

void QuestionRound::addAnsweredFields(cgi::HTMLForm& form,
                                      const std::vector<const QuestionRound*>& rounds) {
  // counts numbers each plugin's Answered fields from 0. added drops a fingerprint already written
  // for that plugin by an earlier round.
  std::map<std::string, int> counts;
  std::set<std::pair<std::string, std::string>> added;
  for (const QuestionRound* round : rounds) {
    for (const auto& [plugin, questions] : round->rounds) {
      // Seeded plugins are left out, matching answerUnchanged, which never files their questions
      // as earlier.
      if (plugin->getQuestionSeed()) continue;
      const std::string name = plugin->getPluginName();
      for (const std::shared_ptr<Question>& question : questions) {
        if (!question) continue;
        const std::string print = fingerprint(*question);
        if (!added.insert({name, print}).second) continue;
        form.addField(new cgi::HiddenField(
            kPrefix + name + "/Answered/" + std::to_string(counts[name]++), print));
      }
    }
  }
}

}  // namespace oxmere
