// Plugin questions as web form fields, and rounds of questions carried from the
// asking request to the answering one: the field of each kind of question, and
// answers that are refused rather than stored on the wrong question.
#include "web/QuestionRound.h"

#include <gtest/gtest.h>

#include "cgi/ScriptedCGI.h"
#include "exceptions/Exception.h"
#include "plugin/OptionQuestion.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/AssassinViewer.h"
#include "records/PlayerViewer.h"
#include "support/Players.h"
#include "support/TestGame.h"
#include "web/FormFields.h"
#include "web/umpirecgi.h"

namespace oxmere {
namespace {

// A plugin whose only setup is its name; the fixture's "competency" instance supplies the first
// part of every field name, as in ::competency/Check/0.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(const std::string& name) { setPluginName(name); }
};

// Files its changes under "tuttifrutti" whatever it is configured as, and keeps
// the seed it is handed, as the targets plugin does.
class SeededPlugin : public NamedPlugin {
 public:
  using NamedPlugin::NamedPlugin;
  // Lower-case although the tests construct it as "Tuttifrutti", so the expected field names show
  // that fields follow getPluginName rather than the constructed name.
  std::string getPluginName() const override { return "tuttifrutti"; }
  // The seed stays empty until something sets it, which lets the last test tell whether restore
  // wrote one back.
  std::optional<int64_t> getQuestionSeed() const override { return seed; }
  void setQuestionSeed(int64_t s) override { seed = s; }
  std::optional<int64_t> seed;
};

// A question of a kind getPluginField has no field for, so it gets no field rather than an error.
class OtherQuestion : public Question {
 public:
  OtherQuestion() : Question("Other") {}
};

class QuestionRoundTest : public testsupport::GameTest {
 protected:
  // The base fixture may skip the test, and then no records are created.
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped()) return;
    // The order is Ann, Bob, Cat, and the tests rely on it by reading assassins[0], [1] and [2] as
    // those three.
    for (const char* name : {"Ann", "Bob", "Cat"})
      assassins.push_back(testsupport::newAssassin({name, std::string(name) + "@example.org"}));
    // The records are committed before any test reads their aids or players.
    testsupport::commitRecords();
  }

  // The page of a form holding the round's fields, as the asking request shows it.
  static std::string shown(const QuestionRound& round) {
    // The page is rendered exactly as the asking request would send it, hidden fields included, so
    // FormFields parses back what a browser would post.
    brackle::cgi::HTMLForm form("umpire.cgi?update-state", "Submit");
    round.addFields(form);
    brackle::cgi::ScriptedCGI page;
    form.display(page);
    page.flush();
    return page.written();
  }
  // Posted fields as the road hands them to a command: stored references revived.
  static ParamMap params(const FormFields& form) {
    // Every posted field is copied as it stands, and the entity translation then turns stored
    // references back into values, as a command would receive them.
    ParamMap map;
    for (const auto& [name, value] : form.fields) map[name] = value;
    umpirecgi request;
    return request.translateEntities(map);
  }

  // Default yes, so its checkbox is shown checked and posted as "on"; the hidden view of the
  // assassin is what separates two questions that share a label.
  std::shared_ptr<YesNoQuestion> yesNo(const std::string& label, Assassin* about) {
    auto q = std::make_shared<YesNoQuestion>(label, true);
    q->setHiddenView(AssassinViewer(about));
    return q;
  }
  // Ann's yes/no, a note and a choice of three texts.
  QuestionList three() {
    // The positions give the field names Check/0, Text/1 and Option/2, which the tests set
    // directly.
    return {yesNo("Make Ann Incompetent?", assassins[0]),
            std::make_shared<TextQuestion>("Note", ""),
            std::make_shared<OptionQuestion>(
                "Class", std::vector<OptionQuestion::Option>{"Red", "Green", "Blue"}, 0)};
  }

  std::vector<Assassin*> assassins;
  // This plugin's name appears in every field the fixture's rounds show.
  NamedPlugin plugin{"competency"};
};

TEST_F(QuestionRoundTest, FieldOfEachKindOfQuestion) {
  // One option list of player records, one of assassin viewers and one of plain texts, the first
  // two built in Ann, Bob, Cat order.
  std::vector<OptionQuestion::Option> records, views, texts{"one", "two", "three"};
  for (Assassin* a : assassins) {
    records.push_back(a->getPlayer());
    views.push_back(std::make_shared<AssassinViewer>(a));
  }
  // A viewer option is shown as the name plus the assassin number, so an aid of 5 would read "Ann
  // (associated assassin #5)".
  const std::string ann =
      "Ann (associated assassin #" + std::to_string(assassins[0]->getAid()) + ")";
  const std::string bob =
      "Bob (associated assassin #" + std::to_string(assassins[1]->getAid()) + ")";
  const std::string cat =
      "Cat (associated assassin #" + std::to_string(assassins[2]->getAid()) + ")";
  struct Case {
    const char* what;
    std::shared_ptr<Question> question;
    // The question's position in its round, which becomes the last part of the field name.
    int index;
    std::string markup;  // label, "|", field
  };
  // The expected fields are named ::competency/Kind/index, with Check for yes/no, Text for text
  // and Option for options. A checkbox is checked only for default yes, and text values are
  // escaped, so & becomes &amp;. Option values are list positions, and -1 selects nothing.
  const Case cases[] = {
      {"yes/no, default yes", std::make_shared<YesNoQuestion>("Sure?", true), 2,
       "Sure?|<input type='checkbox' name='::competency/Check/2' checked='checked' />"},
      {"yes/no, default no", std::make_shared<YesNoQuestion>("Sure?", false), 0,
       "Sure?|<input type='checkbox' name='::competency/Check/0' />"},
      {"text", std::make_shared<TextQuestion>("Days:", "7 & more"), 1,
       "Days:|<input type=\"text\" name=\"::competency/Text/1\" value=\"7 &amp; more\"  />"},
      {"records, second preselected", std::make_shared<OptionQuestion>("Who?", records, 1), 0,
       "Who?|<select name='::competency/Option/0'>\n   <option value='0'>Ann</option>\n"
       "   <option value='1' selected='selected'>Bob</option>\n"
       "   <option value='2'>Cat</option>\n</select>\n"},
      {"views", std::make_shared<OptionQuestion>("Whom?", views, 2), 3,
       "Whom?|<select name='::competency/Option/3'>\n   <option value='0'>" + ann +
           "</option>\n   <option value='1'>" + bob + "</option>\n" +
           "   <option value='2' selected='selected'>" + cat + "</option>\n</select>\n"},
      {"texts, nothing preselected", std::make_shared<OptionQuestion>("Which?", texts, -1), 0,
       "Which?|<select name='::competency/Option/0'>\n   <option value='0'>one</option>\n"
       "   <option value='1'>two</option>\n   <option value='2'>three</option>\n</select>\n"},
      {"no options",
       std::make_shared<OptionQuestion>("None?", std::vector<OptionQuestion::Option>{}, -1), 0,
       "None?|<select name='::competency/Option/0'>\n</select>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null result means the question has no field of its kind, and the ASSERT stops the case
    // before that pointer is used.
    auto field = umpirecgi::getPluginField(plugin, *c.question, c.index);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->getLabel() + "|" + field->print(), c.markup);
  }
  // An unknown kind of question yields no field rather than throwing.
  EXPECT_FALSE(umpirecgi::getPluginField(plugin, OtherQuestion(), 0));
  // Fields carry the name the plugin's changes are filed under.
  SeededPlugin targets("Tuttifrutti");
  // The name is "tuttifrutti" although the plugin was constructed as "Tuttifrutti", which shows
  // the override decides the name.
  EXPECT_EQ(umpirecgi::getPluginField(targets, YesNoQuestion("?", false), 4)->getName(),
            "::tuttifrutti/Check/4");
}

TEST_F(QuestionRoundTest, OptionDefaultNamingNoOptionEndsTheRequest) {
  std::vector<OptionQuestion::Option> records{assassins[0]->getPlayer()};
  std::vector<OptionQuestion::Option> texts{"one", "two"};
  // The first case points one past a one-record list, the third one past a two-text list. A -1
  // default is accepted for texts and for an empty list, yet here it is expected to throw for a
  // record list.
  for (const auto& [what, question] : std::vector<std::pair<const char*, OptionQuestion>>{
           {"record past the end", {"?", records, 1}},
           {"record, negative", {"?", records, -1}},
           {"text past the end", {"?", texts, 2}}}) {
    SCOPED_TRACE(what);
    // Throwing Exception, rather than returning no field, is what ends the request.
    EXPECT_THROW(umpirecgi::getPluginField(plugin, question, 0), Exception);
  }
}

TEST_F(QuestionRoundTest, AnswersLandOnTheQuestionsAskedAgain) {
  QuestionRound asked;
  asked.add(&plugin, three());
  // Ann's checkbox was shown checked, so its "on" is already among the parsed fields; only the
  // text and the choice are filled in.
  FormFields form(shown(asked));
  form.set("::competency/Text/1", "Seen at noon");
  form.set("::competency/Option/2", "2");

  QuestionRound again;
  again.add(&plugin, three());
  // On failure, problem() gives the reason and is printed with the assertion.
  ASSERT_TRUE(again.answer(params(form))) << again.problem();
  const QuestionList& answered = *again.get(&plugin);
  // True because the default-yes checkbox was posted checked.
  EXPECT_TRUE(std::static_pointer_cast<YesNoQuestion>(answered[0])->getAnswer());
  EXPECT_EQ(std::static_pointer_cast<TextQuestion>(answered[1])->getAnswer(), "Seen at noon");
  EXPECT_EQ(std::static_pointer_cast<OptionQuestion>(answered[2])->getAnswerIndex(), 2);
  EXPECT_EQ(again.problem(), "");
}

TEST_F(QuestionRoundTest, QuestionsAskedAgainDifferentlyAreNotAnswered) {
  // Answers were paired with rebuilt questions by position, so a changed game put
  // them on other assassins' questions.
  QuestionRound asked;
  asked.add(&plugin, three());
  const FormFields form(shown(asked));
  // The same three questions asked by this plugin are still refused, because the posted names all
  // carry "competency".
  NamedPlugin other("wanted");
  struct Case {
    const char* what;
    std::function<void(QuestionRound&)> rebuild;
  };
  // The cases shift the positions, keep a label on another assassin, drop the last question,
  // shorten the options to Red and Blue, change the plugin, and empty the round.
  const Case cases[] = {
      {"another assassin first",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q.insert(q.begin(), yesNo("Make Bob Incompetent?", assassins[1]));
         r.add(&plugin, q);
       }},
      {"the same label about another assassin",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q[0] = yesNo("Make Ann Incompetent?", assassins[1]);
         r.add(&plugin, q);
       }},
      {"a question fewer",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q.pop_back();
         r.add(&plugin, q);
       }},
      {"other options",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q[2] = std::make_shared<OptionQuestion>(
             "Class", std::vector<OptionQuestion::Option>{"Red", "Blue"}, 0);
         r.add(&plugin, q);
       }},
      {"asked by another plugin", [&](QuestionRound& r) { r.add(&other, three()); }},
      {"nothing asked any more", [&](QuestionRound&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionRound again;
    c.rebuild(again);
    // Any difference fails the whole answer and reports the one game-changed line.
    EXPECT_FALSE(again.answer(params(form)));
    EXPECT_EQ(again.problem(), QuestionRound::kGameChangedLine);
    // Every yes/no was built with default yes and posted "on", so a false answer shows the round
    // stored nothing at all.
    for (const auto& [p, questions] : again.entries())
      for (const auto& q : questions)
        if (auto yes = std::dynamic_pointer_cast<YesNoQuestion>(q)) {
          EXPECT_FALSE(yes->getAnswer());
        }
  }
  // A round that asks when nothing identifying was posted.
  QuestionRound fresh;
  fresh.add(&plugin, three());
  // With only "pass" posted there is nothing to match, so answer returns false and the round is
  // asked.
  EXPECT_FALSE(fresh.answer(ParamMap{{"pass", std::string("true")}}));
}

TEST_F(QuestionRoundTest, EachAnswerWhoseQuestionIsAskedAgainUnchangedIsUsed) {
  // update-state could not finish while the game was busy: one question changed by
  // another run threw away every answer of the round.
  QuestionRound asked;
  asked.add(&plugin, three());
  FormFields form(shown(asked));
  form.set("::competency/Text/1", "Seen at noon");
  form.set("::competency/Option/2", "2");
  SeededPlugin targets("Tuttifrutti");
  // A seeded plugin whose name differs from "competency", so none of the posted names match its
  // questions.
  targets.seed = 7;
  struct Case {
    const char* what;
    std::function<void(QuestionRound&)> rebuild;
    // used lists the labels answered from the post, and again the labels asked again, each in
    // round order.
    std::vector<std::string> used, again;  // labels, in the round's order
  };
  const std::vector<std::string> all = {"Make Ann Incompetent?", "Note", "Class"};
  // Matching is by question, not by position. Inserting Bob first still uses all three old answers
  // and asks only Bob, while a shortened option list sends only Class back to be asked again.
  const Case cases[] = {
      {"unchanged", [&](QuestionRound& r) { r.add(&plugin, three()); }, all, {}},
      {"another assassin first",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q.insert(q.begin(), yesNo("Make Bob Incompetent?", assassins[1]));
         r.add(&plugin, q);
       },
       all,
       {"Make Bob Incompetent?"}},
      {"the same label about another assassin",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q[0] = yesNo("Make Ann Incompetent?", assassins[1]);
         r.add(&plugin, q);
       },
       {"Note", "Class"},
       {"Make Ann Incompetent?"}},
      {"a question fewer",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q.erase(q.begin());
         r.add(&plugin, q);
       },
       {"Note", "Class"},
       {}},
      {"other options",
       [&](QuestionRound& r) {
         QuestionList q = three();
         q[2] = std::make_shared<OptionQuestion>(
             "Class", std::vector<OptionQuestion::Option>{"Red", "Blue"}, 0);
         r.add(&plugin, q);
       },
       {"Make Ann Incompetent?", "Note"},
       {"Class"}},
      {"asked by another plugin", [&](QuestionRound& r) { r.add(&targets, three()); }, {}, all},
  };
  // Flattens a round's labels across its plugins, in entry order.
  auto labels = [](const QuestionRound& r) {
    std::vector<std::string> out;
    for (const auto& [p, questions] : r.entries())
      for (const auto& q : questions) out.push_back(q->getLabel());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionRound again;
    c.rebuild(again);
    const UnchangedAnswers split = again.answerUnchanged(params(form));
    // shown counts the questions found in the post, which is 3 in every case whatever the rebuilt
    // round holds.
    EXPECT_EQ(split.shown, 3u);
    EXPECT_EQ(split.used, c.used.size());
    EXPECT_EQ(labels(split.answered), c.used);
    EXPECT_EQ(labels(split.askAgain), c.again);
    // A partial match is not a problem: the unmatched questions are simply asked again.
    EXPECT_EQ(again.problem(), "");
    // The questions that were used carry the posted values: the note, option 2 and the checked
    // yes.
    for (const auto& [p, questions] : split.answered.entries()) {
      for (const auto& q : questions) {
        if (auto text = std::dynamic_pointer_cast<TextQuestion>(q)) {
          EXPECT_EQ(text->getAnswer(), "Seen at noon");
        }
        if (auto option = std::dynamic_pointer_cast<OptionQuestion>(q)) {
          EXPECT_EQ(option->getAnswerIndex(), 2);
        }
        if (auto yes = std::dynamic_pointer_cast<YesNoQuestion>(q)) {
          EXPECT_TRUE(yes->getAnswer());
        }
      }
    }
    // The questions asked again carry no posted answer, which is why a default-yes question reads
    // false.
    for (const auto& [p, questions] : split.askAgain.entries()) {
      for (const auto& q : questions) {
        if (auto yes = std::dynamic_pointer_cast<YesNoQuestion>(q)) {
          EXPECT_FALSE(yes->getAnswer());
        }
      }
    }
  }

  // A seeded plugin's proposals depend on one another: one changed question and
  // none of its answers is used.
  QuestionRound drawn;
  drawn.add(&targets, three());
  FormFields proposals(shown(drawn));
  // The case without a change uses all three answers. Changing the Note at index 1 leaves all
  // three questions to be asked again.
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    QuestionRound again;
    QuestionList q = three();
    if (change) q[1] = std::make_shared<TextQuestion>("Other note", "");
    again.add(&targets, q);
    const UnchangedAnswers split = again.answerUnchanged(params(proposals));
    EXPECT_EQ(split.used, change ? 0u : 3u);
    EXPECT_EQ(labels(split.askAgain).size(), change ? 3u : 0u);
  }

  // A text too long for a state value leaves its question unanswered; the rest stand.
  form.set("::competency/Text/1", std::string(51, 'x'));
  QuestionRound again;
  again.add(&plugin, three());
  const UnchangedAnswers split = again.answerUnchanged(params(form));
  EXPECT_EQ(labels(split.answered), (std::vector<std::string>{"Make Ann Incompetent?", "Class"}));
  EXPECT_EQ(labels(split.askAgain), std::vector<std::string>{"Note"});
  // The problem names the question's label, the length and the limit, and the other two answers
  // are still used.
  EXPECT_EQ(again.problem(), "The answer to \"Note\" is too long: 51 characters, at most 50.");
}

TEST_F(QuestionRoundTest, TextAnswerLongerThanAStateValueIsRefused) {
  // A plugin's free-text answer longer than the 50 characters a state change holds
  // failed the whole request at commit.
  struct Case {
    const char* what;
    std::string text;
    bool kept;
  };
  std::string accents;
  // Fifty two-byte pieces make 100 bytes yet are kept, so the limit counts characters and not
  // bytes.
  for (int i = 0; i < 50; ++i) accents += "\xC3\xA9";
  const Case cases[] = {{"50 characters", std::string(50, 'x'), true},
                        {"50 two-byte characters", accents, true},
                        {"51 characters", std::string(51, 'x'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionRound asked;
    asked.add(&plugin, three());
    FormFields form(shown(asked));
    form.set("::competency/Text/1", c.text);
    QuestionRound again;
    again.add(&plugin, three());
    // answer returns true only when the text fits, so 50 is kept and 51 refused.
    EXPECT_EQ(again.answer(params(form)), c.kept);
    const QuestionList& q = *again.get(&plugin);
    if (c.kept) {
      EXPECT_EQ(std::static_pointer_cast<TextQuestion>(q[1])->getAnswer(), c.text);
    } else {
      EXPECT_EQ(again.problem(), "The answer to \"Note\" is too long: 51 characters, at most 50.");
      // Nothing of the round is stored, the yes/no included.
      EXPECT_FALSE(std::static_pointer_cast<YesNoQuestion>(q[0])->getAnswer());
      EXPECT_FALSE(std::static_pointer_cast<TextQuestion>(q[1])->getAnswer());
    }
  }
}

TEST_F(QuestionRoundTest, ForgedAnswerFieldsEndTheRequest) {
  QuestionRound asked;
  asked.add(&plugin, three());
  const FormFields shownForm(shown(asked));
  // Each case is refused: index 3 has no question, x is not a number, position 0 is a yes/no
  // rather than text, "first" and "3" name no option of three, and nobody asked anything.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"::competency/Check/3", "on"},
                                                        {"::competency/Check/x", "on"},
                                                        {"::competency/Text/0", "yes"},
                                                        {"::competency/Option/2", "first"},
                                                        {"::competency/Option/2", "3"},
                                                        {"::nobody/Check/0", "on"}}) {
    SCOPED_TRACE(name + "=" + value);
    // Each case starts from the shown form, so exactly one forged field differs.
    FormFields form = shownForm;
    form.set(name, value);
    QuestionRound again;
    again.add(&plugin, three());
    // Forged fields throw rather than returning false, unlike a game that changed.
    EXPECT_THROW(again.answer(params(form)), Exception);
  }
}

TEST_F(QuestionRoundTest, SeedReachesThePluginByTheNameItsChangesCarry) {
  SeededPlugin targets("Tuttifrutti");
  // A large negative seed checks that the sign and all its digits survive as text.
  targets.seed = -1234567890123;
  QuestionRound asked;
  asked.add(&targets, {std::make_shared<YesNoQuestion>("?", false)});
  const FormFields form(shown(asked));
  // The seed travels in a hidden field named after the plugin's changes, not its configured name.
  EXPECT_EQ(form.get("::tuttifrutti/Seed"), "-1234567890123");

  PluginMap plugins;
  // The plugin is registered under "Tuttifrutti" while the field reads "tuttifrutti", so restore
  // is expected to bridge the two.
  plugins.put("Tuttifrutti", &targets);
  // Resetting the seed means only restore can set it again.
  targets.seed.reset();
  QuestionRound::restore(params(form), plugins);
  EXPECT_EQ(targets.seed, -1234567890123);
}

}  // namespace
}  // namespace oxmere
