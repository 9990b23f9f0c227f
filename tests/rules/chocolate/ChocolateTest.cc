/*
 * Tests the chocolate competency plugin through PluginGameTest. It covers the class's settings and
 * load errors, questions for new assassins and for events, and updateState asking to mark
 * assassins incompetent once their deadline passes. It also covers mail, property checks and the
 * dump-deadlines command. Competence is stored in the "competent" field and the deadline, as a
 * time, in the "competency" field. SetUp sets the game's time to start + 100 days and points Clock
 * at the wallClock field. Tests move wallClock to decide which deadlines have passed.
 */
#include "rules/chocolate/Chocolate.h"

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "exceptions/NumberFormatException.h"
#include "support/PluginGame.h"

namespace oxmere::chocolate {
namespace {

using testsupport::commitRecords;

// One day as a time offset, so start + 7 * DAY is seven days after start.
constexpr int64_t DAY = Chocolate::DAYSMILI;

class ChocolateTest : public testsupport::PluginGameTest {
 protected:
  // Only the first section loads: nowarning lacks the warning setting, and wordy's extension is
  // not a number.
  std::string extraConfigXml() override {
    return R"(<plugin name="chocolate" class="oxmere.chocolate.Chocolate">
  <property name="deadline-at">Your competence deadline is at: </property>
  <property name="incompetent">You are incompetent.</property>
  <property name="default-extension">7</property>
  <property name="warning">2</property>
</plugin>
<plugin name="nowarning" class="oxmere.chocolate.Chocolate">
  <property name="default-extension">7</property>
</plugin>
<plugin name="wordy" class="oxmere.chocolate.Chocolate">
  <property name="default-extension">seven</property>
  <property name="warning">2</property>
</plugin>)";
  }
  void SetUp() override {
    PluginGameTest::SetUp();
    if (IsSkipped()) return;
    // The game's time sits after every deadline in these tests. Outcomes that change with
    // wallClock while game time stays fixed show that the wall clock decides.
    start = Tools::unFormatTime("1-1-2004 0:00:00");
    Tools::setNowTime(start + 100 * DAY);
    Clock::setForTesting([this] { return wallClock; });
  }
  // Only the good section: the others fail to load on purpose.
  Chocolate* chocolate() {
    // Loads only the good section, once per test.
    if (plugins.empty())
      plugins = PluginRegistry::loadPlugins({{"chocolate", "oxmere.chocolate.Chocolate"}});
    return dynamic_cast<Chocolate*>(plugins.get("chocolate"));
  }
  // An active assassin with the given competency values ("" leaves one unset).
  Assassin* competent(const std::string& name, const std::string& flag,
                      const std::string& deadline) {
    Assassin* a = activeAssassin(name);
    Event* e = newEvent(2000);
    // The values are set in an event at time 2000.
    if (!flag.empty()) set(e, a, "chocolate", "competent", flag);
    if (!deadline.empty()) set(e, a, "chocolate", "competency", deadline);
    return a;
  }
  std::string dump(const ParamMap& params) {
    // Runs the plugin's dump-deadlines command and returns what it printed.
    return captured(
        [&] { chocolate()->getCommands().at("dump-deadlines")->command(plugins, params, 0); });
  }

  int64_t start = 0;
  int64_t wallClock = 0;
};

TEST_F(ChocolateTest, ClassLevelDescriptionAndSettings) {
  const PluginClass* c = PluginRegistry::find("oxmere.chocolate.Chocolate");
  ASSERT_NE(c, nullptr);
  // The class's description and defaults are its own. They differ from the text configured in the
  // chocolate section.
  EXPECT_EQ(c->getDescription(), "Tracks the competency of players");
  std::string rows;
  for (const ConfigProperty& p : c->getConfigProperties())
    rows += p.getName() + "|" + p.getDescription() + "|" + p.getDefault() + "\n";
  EXPECT_EQ(
      rows,
      "deadline-at|String to print competence deadline in emails|Your competence deadline is at: \n"
      "incompetent|String to print in email if you are incompetent|You are currently marked as "
      "incompetent. I suggest you get out there and do something about it!\n"
      "default-extension|Default competence extension|7\n"
      "warning|Days before competence deadline to warn|2\n");
}

TEST_F(ChocolateTest, MissingOrNonNumericSettingFailsLoadingWithPluginAndKey) {
  // Symptom: a missing or wordy numeric setting gave an unnamed number error (or a
  // zero) instead of a message saying which plugin and setting are wrong.
  const std::pair<const char*, const char*> cases[] = {
      {"nowarning", "Plugin nowarning: setting \"warning\" is missing or not a whole number"},
      {"wordy", "Plugin wordy: setting \"default-extension\" is missing or not a whole number"},
  };
  for (auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      PluginRegistry::loadPlugins({{name, "oxmere.chocolate.Chocolate"}});
      ADD_FAILURE() << "loaded";
    } catch (const NumberFormatException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST_F(ChocolateTest, NewAssassinDeadlineCountsFromTheLaterOfStartAndEvent) {
  Assassin* a = newAssassin("Ann");
  QuestionList q = chocolate()->getQuestions(a->getAssassinViewer(), {});
  // The default answer of 7 comes from the default-extension setting.
  EXPECT_EQ(describe(q), "Initial Competence Period (Days): [7]");
  std::dynamic_pointer_cast<TextQuestion>(q[0])->setAnswer("3");
  // This event lies before start, so the 3 days count from start: start + 3 days.
  Event* early = newEvent(start - 10 * DAY);
  chocolate()->returnQuestions(a->getAssassinViewer(), early->getEventViewer(), {}, q);
  EXPECT_EQ(changesOf(early), "Ann chocolate/competent=true;Ann chocolate/competency=" +
                                  std::to_string(start + 3 * DAY));
  // An event at start + 5 days is later than start, so the deadline becomes start + 8 days.
  Event* late = newEvent(start + 5 * DAY);
  chocolate()->returnQuestions(a->getAssassinViewer(), late->getEventViewer(), {}, q);
  EXPECT_EQ(changesOf(late), "Ann chocolate/competent=true;Ann chocolate/competency=" +
                                 std::to_string(start + 8 * DAY));
  // "3.5" is not a whole number, so the call throws and the event gets no changes.
  std::dynamic_pointer_cast<TextQuestion>(q[0])->setAnswer("3.5");
  Event* bad = newEvent(start);
  EXPECT_THROW(chocolate()->returnQuestions(a->getAssassinViewer(), bad->getEventViewer(), {}, q),
               NumberFormatException);
  EXPECT_EQ(changesOf(bad), "");
}

TEST_F(ChocolateTest, EventQuestionsExtendOrRedeemParticipants) {
  // Ann is competent with a deadline at start + 10 days, Bob is incompetent, and Cat is competent
  // with no stored deadline.
  Assassin* ann = competent("Ann", "true", std::to_string(start + 10 * DAY));
  Assassin* bob = competent("Bob", "false", "");
  Assassin* cat = competent("Cat", "true", "");
  commitRecords();
  Event* e = newEvent(start + 5 * DAY);
  e->addParticipant(ann, nullptr);
  e->addParticipant(bob, nullptr);
  e->addParticipant(cat, nullptr);
  ViewMap states = everyone();
  // Competent participants are asked "Update" and incompetent ones "Redeem". Each question is
  // followed by an extension question defaulting to 7.
  QuestionList q = chocolate()->getQuestions(e->getEventViewer(), states);
  EXPECT_EQ(describe(q),
            "Update competency for Ann? [yes];Competency Extension (days): [7];"
            "Redeem Bob from incompetency? [yes];Competency Extension (days): [7];"
            "Update competency for Cat? [yes];Competency Extension (days): [7]");
  auto yes = [&](int i, bool v) { std::dynamic_pointer_cast<YesNoQuestion>(q[i])->setAnswer(v); };
  auto days = [&](int i, const std::string& v) {
    std::dynamic_pointer_cast<TextQuestion>(q[i])->setAnswer(v);
  };
  // Ann: fewer days than she has left: marked competent, deadline kept.
  yes(0, true), days(1, "2");
  // Bob's 7 days count from the event at start + 5, giving start + 12. Ann's 2 days would give
  // start + 7, earlier than her start + 10, so only competent=true is written for her.
  yes(2, true), days(3, "7");
  // A no for Cat writes nothing for her.
  yes(4, false), days(5, "7");
  chocolate()->returnQuestions(e->getEventViewer(), states, q);
  EXPECT_EQ(changesOf(e),
            "Ann chocolate/competent=true;Bob chocolate/competent=true;"
            "Bob chocolate/competency=" +
                std::to_string(start + 12 * DAY));

  // A bad days answer stops at that participant; earlier ones stay attached.
  Event* f = newEvent(start + 5 * DAY);
  // Ann's 20 days count from start + 5, giving start + 25. Bob's answer is no, but his days text
  // "x" is still parsed and throws.
  f->addParticipant(ann, nullptr);
  f->addParticipant(bob, nullptr);
  q = chocolate()->getQuestions(f->getEventViewer(), states);
  yes(0, true), days(1, "20");
  yes(2, false), days(3, "x");
  EXPECT_THROW(chocolate()->returnQuestions(f->getEventViewer(), states, q), NumberFormatException);
  EXPECT_EQ(changesOf(f), "Ann chocolate/competent=true;Ann chocolate/competency=" +
                              std::to_string(start + 25 * DAY));
}

TEST_F(ChocolateTest, DeadlinePassingWhileTheUmpireAnswersDoesNotMoveAYesToAnotherAssassin) {
  // Bob comes first in the map; only Cat is past her deadline when asked.
  wallClock = start + 20 * DAY;
  // Bob's deadline is still ahead at start + 20, and Cat's has passed.
  Assassin* bob = competent("Bob", "true", std::to_string(start + 21 * DAY));
  Assassin* cat = competent("Cat", "true", std::to_string(start + 19 * DAY));
  commitRecords();
  ViewMap states = everyone();
  Event* update = newEvent(start + 100 * DAY);
  QuestionList q = chocolate()->updateState(states, {}, update->getEventViewer()).value();
  ASSERT_EQ(describe(q), "Make Cat Incompetent? [yes]");
  std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(true);
  // Bob's deadline passes before the answer comes back: he was not asked.
  wallClock = start + 22 * DAY;
  // By now Bob's deadline has passed too. The yes still applies only to Cat, who was asked, and no
  // further questions are returned.
  EXPECT_EQ(chocolate()->updateState(states, q, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Cat chocolate/competent=false");
  (void)bob;
  (void)cat;
}

TEST_F(ChocolateTest, UpdateAsksAboutCompetentLivingActiveAssassinsPastTheWallClock) {
  wallClock = start + 20 * DAY;
  // Ann's deadline has passed. Bob's has not.
  Assassin* ann = competent("Ann", "true", std::to_string(start + 19 * DAY));
  competent("Bob", "true", std::to_string(start + 21 * DAY));
  Assassin* cat = competent("Cat", "true", "");  // default deadline: start + 7 days
  // Dee is killed below and Ida is never made active. Eve is incompetent. None of these three is
  // asked.
  Assassin* dead = competent("Dee", "true", "1");
  kill(3000, ann, dead);
  Assassin* idle = newAssassin("Ida");
  set(newEvent(2000), idle, "chocolate", "competent", "true");
  competent("Eve", "false", "1");
  commitRecords();
  ViewMap states = everyone();
  Event* update = newEvent(start + 100 * DAY);
  QuestionList q = chocolate()->updateState(states, {}, update->getEventViewer()).value();
  EXPECT_EQ(describe(q), "Make Ann Incompetent? [yes];Make Cat Incompetent? [yes]");
  // Asking again without answers gives the same two questions.
  EXPECT_EQ(chocolate()->updateState(states, {}, update->getEventViewer()).value().size(), 2u);
  std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(false);
  std::dynamic_pointer_cast<YesNoQuestion>(q[1])->setAnswer(true);
  // Once answered, nothing more is asked, and only the yes becomes a change.
  EXPECT_EQ(chocolate()->updateState(states, q, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Cat chocolate/competent=false");

  // Before anyone's deadline the wall clock leaves nothing to ask.
  wallClock = start;
  // Cat's default deadline, start + 7 days, is still ahead, so nobody is asked.
  EXPECT_EQ(chocolate()->updateState(states, {}, update->getEventViewer()), std::nullopt);
  (void)cat;
}

TEST_F(ChocolateTest, MailNeedAndText) {
  Assassin* ann = competent("Ann", "true", std::to_string(start + 10 * DAY));
  Assassin* bob = competent("Bob", "true", "");
  Assassin* eve = competent("Eve", "false", "");
  commitRecords();
  // Ann's stored deadline is start + 10 days. Mail is not needed at start + 11 and is needed at
  // start + 13.
  const std::pair<int64_t, bool> clocks[] = {{start + 11 * DAY, false}, {start + 13 * DAY, true}};
  for (auto& [clock, expected] : clocks) {
    wallClock = clock;
    EXPECT_EQ(chocolate()->playerNeedsEmail(stateOf(ann)), expected);
    EXPECT_FALSE(chocolate()->playerNeedsEmail(stateOf(bob)));  // no stored deadline
    EXPECT_FALSE(chocolate()->playerNeedsEmail(stateOf(eve)));
  }
  ViewMap states = everyone();
  EXPECT_EQ(chocolate()->generateEmail(stateOf(ann), states),
            "Your competence deadline is at: 11-1-2004 0:00:00");
  // Bob shows the default deadline, start + 7 days, even though none is stored.
  EXPECT_EQ(chocolate()->generateEmail(stateOf(bob), states),
            "Your competence deadline is at: 8-1-2004 0:00:00");
  // An incompetent assassin gets the configured incompetent text instead of a deadline.
  EXPECT_EQ(chocolate()->generateEmail(stateOf(eve), states), "You are incompetent.");
}

TEST_F(ChocolateTest, PropertyTest) {
  Assassin* ann = competent("Ann", "true", "");
  Assassin* bob = competent("Bob", "", "");
  commitRecords();
  EXPECT_TRUE(chocolate()->assassinHasProperty(stateOf(ann), "competent", "true"));
  EXPECT_FALSE(chocolate()->assassinHasProperty(stateOf(ann), "competent", "false"));
  // An unset competent field does not match "false".
  EXPECT_FALSE(chocolate()->assassinHasProperty(stateOf(bob), "competent", "false"));
  // Only the competent field answers this check, so "competency" never matches.
  EXPECT_FALSE(chocolate()->assassinHasProperty(stateOf(ann), "competency", "true"));
}

TEST_F(ChocolateTest, DumpDeadlines) {
  competent("Ann", "true", std::to_string(start + 10 * DAY));
  competent("Bob", "true", "");
  competent("Eve", "false", "");
  Assassin* dead = competent("Dee", "false", "");
  kill(3000, dead, dead);
  Assassin* idle = newAssassin("Ida");
  set(newEvent(2000), idle, "chocolate", "competent", "false");
  commitRecords();
  // Only living, active, competent assassins are listed. Bob gets the default deadline.
  EXPECT_EQ(dump({}), "Ann,11-1-2004 0:00:00\nBob,8-1-2004 0:00:00\n");
  // With -i only the incompetent Eve is listed. Dee is dead and Ida is not active.
  EXPECT_EQ(dump({{"-i", std::string()}}), "Eve,8-1-2004 0:00:00\n");
}

}  // namespace
}  // namespace oxmere::chocolate
