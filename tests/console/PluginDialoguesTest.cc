// The rule plugins' questions asked by the console program: add-event with the
// competency and wanted plugins, add-assassin with the classes and police plugins;
// prompts byte for byte and the state changes the answers store.
#include <gtest/gtest.h>

#include "console/PluginVantrelTest.h"

namespace oxmere {
namespace {

const std::string kAnnBob = "1: Ann (associated assassin #1)\n2: Bob (associated assassin #2)\n";
const std::string kPlayerPrompts =
    "Real Name: (): Email: (): College: (): Address: (): Water Status: (No Water): "
    "Other notes (will be sent to assassins): (): Is this correct? (Y/n)";
const std::string kPsc = "oxmere.PluginStateChange\t";

// The players are made a month before the acting time.
const char* kMonthBefore = "1-2-2027 12:00:00";  // 1801483200000
const std::string kNowMs = "1803902400000";      // the acting time, 1-3-2027 12:00:00
constexpr int64_t kDay = 86400000;
std::string after(int64_t days) { return std::to_string(int64_t{1803902400000} + days * kDay); }

class EventQuestionsTest : public PluginVantrelTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"deadline-at\">Deadline: </property>"
           "<property name=\"incompetent\">Incompetent.</property>"
           "<property name=\"default-extension\">10</property>"
           "<property name=\"warning\">2</property></plugin>"
           "<plugin name=\"wanted\" class=\"oxmere.watermelon.Watermelon\"></plugin>";
  }
};

TEST_F(EventQuestionsTest, AnswersAttachCompetencyAndWantedChanges) {
  addAssassinWith("Ann", "Shadow", "\n", kMonthBefore);   // deadline a week after creation
  addAssassinWith("Bob", "Blade", "60\n", kMonthBefore);  // deadline a month after the acting time
  EXPECT_EQ(changes(2),
            "oxmere.AssassinActivation\t2\tvanilla\tactive\ttrue\n"
            "oxmere.PseudonymGain\t2\tvanilla\tpseudonym-gain\t__::oxmere.Pseudonym(2)\n" +
                kPsc + "2\tcompetency\tcompetent\ttrue\n" + kPsc + "2\tcompetency\tcompetency\t" +
                std::to_string(1801483200000 + 60 * kDay) + "\n");
  storeProperty(2, "competency", "competent", "false", "1803119400000");  // event 3

  const std::string input =
      "1\n2\n0\n1\n1\n"     // Ann as Shadow, Bob as Blade
      "\n\n\n\n0\n"         // time, headline, flags by default; no deaths
      "\n30\n"              // Ann: update, 30 days
      "y\n1\n"              // Bob: redeem, 1 day (less than his deadline leaves)
      "y\nTheft of pies\n"  // Ann wanted
      "n\nArson\n"          // Bob not wanted, whatever the crime
      "\n";
  const auto r = vantrel({"add-event"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pick = kAnnBob + kPick;
  EXPECT_EQ(r.out,
            "Select the assassins involved in the event: \n" + pick + pick + pick +
                "Select pseudonym for Ann\n1: Shadow\n" + kPick +
                "Select pseudonym for Bob\n1: Blade\n" + kPick +
                "(1): Ann (associated assassin #1)\n(2): Bob (associated assassin #2)\n" +
                "Event Time: (1-3-2027 12:00:00): Headline: ([P1] killed [P2]): Make Active? (Y/n)"
                "Make Visible? (Y/n)Enter Deaths:\nSelect victim: \n" +
                pick +
                "Update competency for Ann? (Y/n)Competency Extension (days): (10): "
                "Redeem Bob from incompetency? (Y/n)Competency Extension (days): (10): "
                "Make Ann wanted? (y/N)Crime: (): Make Bob wanted? (y/N)Crime: (): "
                "Is this correct? (Y/n)Event added succesfully.\n");
  EXPECT_EQ(changes(4), kPsc + "1\tcompetency\tcompetent\ttrue\n" +                    //
                            kPsc + "1\tcompetency\tcompetency\t" + after(30) + "\n" +  //
                            kPsc + "2\tcompetency\tcompetent\ttrue\n" +                //
                            kPsc + "1\twanted\twanted\ttrue\n" +                       //
                            kPsc + "1\twanted\tcrime\tTheft of pies\n");
}

TEST_F(EventQuestionsTest, AnswersEndingEarlyTakeTheDefaults) {
  addAssassinWith("Ann", "Shadow", "\n", kMonthBefore);
  // Ann as Shadow, then the input ends: every later question takes its default.
  const auto r = vantrel({"add-event"}, "1\n0\n1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pick = "1: Ann (associated assassin #1)\n" + kPick;
  EXPECT_EQ(
      r.out,
      "Select the assassins involved in the event: \n" + pick + pick +
          "Select pseudonym for Ann\n1: Shadow\n" + kPick + "(1): Ann (associated assassin #1)\n" +
          "Event Time: (1-3-2027 12:00:00): Headline: ([P1] killed [P2]): Make Active? (Y/n)"
          "Make Visible? (Y/n)Enter Deaths:\nSelect victim: \n" +
          pick +
          "Update competency for Ann? (Y/n)Competency Extension (days): (10): "
          "Make Ann wanted? (y/N)Crime: (): Is this correct? (Y/n)Event added succesfully.\n");
  EXPECT_EQ(
      sql("SELECT eid, headline, time, active, visible FROM " + t("_events") + " WHERE eid = 2"),
      "2\t[P1] killed [P2]\t" + kNowMs + "\t1\t1\n");
  EXPECT_EQ(changes(2), kPsc + "1\tcompetency\tcompetent\ttrue\n" + kPsc +
                            "1\tcompetency\tcompetency\t" + after(10) + "\n");
}

TEST_F(EventQuestionsTest, DaysThatAreNotANumberEndTheRunWritingNothing) {
  addAssassinWith("Ann", "Shadow", "\n", kMonthBefore);
  const std::string before = count("_players") + count("_events") + count("_statechanges");
  struct Case {
    std::vector<std::string> words;
    std::string input, error;
  } cases[] = {
      {{"add-event"}, "1\n0\n1\n\n\n\n\n0\ny\nten\n", "For input string: \"ten\""},
      {{"add-player-with-assassin"},
       playerAnswers("Bob") + "y\nBlade\n7.5\n",
       "For input string: \"7.5\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const auto r = vantrel(c.words, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantrel: exception\noxmere.NumberFormatException raised while doing " +
                         c.words[0] + "\noxmere.NumberFormatException: " + c.error + "\n" +
                         c.error + "\n");
    EXPECT_EQ(count("_players") + count("_events") + count("_statechanges"), before);
  }
}

class AssassinQuestionsTest : public PluginVantrelTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"classes\" class=\"oxmere.mulberry.Mulberry\">"
           "<property name=\"class-1-name\">Mafia</property>"
           "<property name=\"class-2-name\">Town</property>"
           "<property name=\"class-3-name\">Ghost</property></plugin>"
           "<plugin name=\"police\" class=\"oxmere.pistachio.Pistachio\">"
           "<property name=\"default-rank\">Sergeant</property>"
           "<property name=\"default-num-rank\">3</property></plugin>";
  }
};

TEST_F(AssassinQuestionsTest, AnswersAttachClassAndPoliceChanges) {
  const std::string prompts = kPlayerPrompts +
                              "Make assassin active? (Y/n)Pseudonym: (): "
                              "Give Class (y/N)Class\n 0. (Mafia)\n 1. Town\n 2. Ghost\n"
                              "Make Police (y/N)Rank (textual) (Sergeant): Rank (numeric) (3): "
                              "Are these details correct? (Y/n)";
  const std::string active = "oxmere.AssassinActivation\t";
  struct Case {
    std::string name, classAnswers, policeAnswers, rows;
  } cases[] = {
      {"Ann", "y\n2\n", "y\nInspector\n5\n",
       kPsc + "1\tclasses\tclass\tGhost\n" + kPsc + "1\tpolice\tpolice\ttrue\n" + kPsc +
           "1\tpolice\trank\tInspector\n" + kPsc + "1\tpolice\tnumrank\t5\n"},
      // No class whatever the option; not police still stores the ranks.
      {"Bob", "n\n1\n", "\n\n\n",
       kPsc + "2\tpolice\tpolice\tfalse\n" + kPsc + "2\tpolice\trank\tSergeant\n" + kPsc +
           "2\tpolice\tnumrank\t3\n"},
      // An option number off the list takes the default.
      {"Cat", "y\n9\n", "n\n \n7\n",
       kPsc + "3\tclasses\tclass\tMafia\n" + kPsc + "3\tpolice\tpolice\tfalse\n" + kPsc +
           "3\tpolice\trank\t \n" + kPsc + "3\tpolice\tnumrank\t7\n"},
  };
  int aid = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++aid;
    const auto r =
        vantrel({"add-player-with-assassin"},
                playerAnswers(c.name) + "y\n\n" + c.classAnswers + c.policeAnswers + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, prompts + "Player added succesfully.\nAssassin added succesfully.\n");
    EXPECT_EQ(changes(aid), active + std::to_string(aid) + "\tvanilla\tactive\ttrue\n" + c.rows);
  }

  // Not confirmed: what the plugins attached is dropped with the carrier event.
  const auto r =
      vantrel({"add-player-with-assassin"}, playerAnswers("Dan") + "y\n\ny\n1\ny\nChief\n9\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The player is stored, and said to be once the commit is done.
  EXPECT_EQ(r.out, prompts + "Abort.\nPlayer added succesfully.\n");
  EXPECT_EQ(count("_assassins") + count("_events") + count("_statechanges"), "3\n3\n14\n");
}

TEST_F(AssassinQuestionsTest, EditAssassinOffersThePluginsTextProperties) {
  ASSERT_EQ(
      vantrel({"add-player-with-assassin"}, playerAnswers("Ann") + "y\n\ny\n2\ny\nInspector\n5\n\n")
          .status,
      0);
  // Details, alive and active kept; only the rank changed.
  const auto r = vantrel({"edit-assassin"}, "1\n\n\n\n\n\n\n\n\n\n\n\nSuperintendent\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
                "Real Name: (Ann): Email: (): College: (): Address: (): Water Status: (No Water): "
                "Other Notes (will be sent to assassins): (): Alive? (Y/n)Active? (Y/n)"
                "Modifying settings for plugin classes\nSet class (Ghost): "
                "Modifying settings for plugin police\n"
                "Set numrank (5): Set police (true): Set rank (Inspector): ");
  EXPECT_EQ(changes(2), kPsc + "1\tpolice\trank\tSuperintendent\n");
}

TEST_F(AssassinQuestionsTest, EditAssassinValueTooLongStoresNothing) {
  // Symptom: edit-assassin with a 51-character value stored the new name and a
  // deactivation but not the value.
  ASSERT_EQ(
      vantrel({"add-player-with-assassin"}, playerAnswers("Ann") + "y\n\ny\n2\ny\nInspector\n5\n\n")
          .status,
      0);
  const std::string before = count("_events") + count("_statechanges");
  // New name, inactive, the rank too long.
  const auto r =
      vantrel({"edit-assassin"}, "1\nAnna\n\n\n\n\n\n\nn\n\n\n\n" + std::string(51, 'r') + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
                "Real Name: (Ann): Email: (): College: (): Address: (): Water Status: (No Water): "
                "Other Notes (will be sent to assassins): (): Alive? (Y/n)Active? (Y/n)"
                "Modifying settings for plugin classes\nSet class (Ghost): "
                "Modifying settings for plugin police\n"
                "Set numrank (5): Set police (true): Set rank (Inspector): ");
  EXPECT_EQ(r.err, "Value \"rank\" of plugin police is too long: 51 characters, at most 50.\n");
  EXPECT_EQ(count("_events") + count("_statechanges"), before);
  EXPECT_EQ(sql("SELECT name FROM " + t("_players")), "Ann\n");
}

class NoClassesTest : public PluginVantrelTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"classes\" class=\"oxmere.mulberry.Mulberry\"></plugin>";
  }
};

TEST_F(NoClassesTest, NoClassConfiguredAsksNoClassQuestionOverAnEmptyList) {
  // Symptom: with no class configured, add-assassin offered "Class" over an empty
  // list with default 0, which the web shows as an error page.
  const auto r = vantrel({"add-player-with-assassin"}, playerAnswers("Ann") + "y\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.out.ends_with("Make assassin active? (Y/n)Pseudonym: (): "
                      "Are these details correct? (Y/n)Player added succesfully.\n"
                      "Assassin added succesfully.\n"))
      << r.out;
  EXPECT_EQ(changes(), "oxmere.AssassinActivation\t1\tvanilla\tactive\ttrue\n");
}

TEST_F(EventQuestionsTest, CrimeTooLongIsRefusedBeforeAnythingIsStored) {
  // Symptom: a 73-character crime in add-event left a visible event with no
  // participants and half its changes, after "Event added succesfully." was printed.
  addAssassinWith("Ann", "Shadow", "\n", kMonthBefore);
  const std::string before =
      count("_events") + count("_eventparticipants") + count("_statechanges");
  const std::string crime(73, 'c');
  const auto r = vantrel({"add-event"}, "1\n0\n1\n\n\n\n\n0\ny\n\ny\n" + crime + "\n");
  EXPECT_EQ(r.status, 1);
  const std::string lastPrompts = "Make Ann wanted? (y/N)Crime: (): ";
  EXPECT_EQ(r.out.substr(r.out.size() - lastPrompts.size()), lastPrompts);
  EXPECT_EQ(r.err,
            "vantrel: SQL error while doing add-event\n"
            "Value \"crime\" of plugin wanted is too long: 73 characters, at most 50.\n");
  EXPECT_EQ(count("_events") + count("_eventparticipants") + count("_statechanges"), before);
  // Fifty characters fit, counted as characters: "é" takes two bytes.
  const std::string fits = "é" + std::string(49, 'c');
  const auto ok = vantrel({"add-event"}, "1\n0\n1\n\n\n\n\n0\ny\n\ny\n" + fits + "\n");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(sql("SELECT value FROM " + t("_statechanges") + " WHERE field = 'crime'"), fits + "\n");
}

}  // namespace
}  // namespace oxmere
