#include "rules/stracciatella/Stracciatella.h"

#include <gtest/gtest.h>

#include "support/PluginGame.h"

namespace oxmere::stracciatella {
namespace {

using testsupport::commitRecords;

class StracciatellaTest : public testsupport::PluginGameTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"stats\" class=\"oxmere.stracciatella.Stracciatella\"></plugin>";
  }
  Stracciatella* stats() { return dynamic_cast<Stracciatella*>(plugin("stats")); }

  // An active assassin whose "hasstats" is `tracked` ("" leaves it unset).
  Assassin* player(const std::string& name, const std::string& tracked = "true") {
    Assassin* a = activeAssassin(name);
    if (!tracked.empty()) set(newEvent(1000), a, "stats", "hasstats", tracked);
    return a;
  }
  // Runs update-stats, commits, and lists "Name kills/conkers/rank" for every
  // assassin that has them, in the state's order.
  std::string update() {
    commitRecords();
    stats()->updateStats({});
    commitRecords();
    std::string out;
    for (const auto& [assassin, state] : everyone()) {
      auto kills = state.getProperty("stats", "kills");
      if (!kills) continue;
      out += assassin.getPlayerName() + " " + *kills + "/" +
             state.getProperty("stats", "conkers").value_or("?") + "/" +
             state.getProperty("stats", "rank").value_or("?") + "\n";
    }
    return out;
  }
  // The events update-stats made: "time|active|visible|tracked assassins", ";"-joined.
  std::string statsEvents() {
    return testsupport::rows("SELECT e.time c1, e.active c2, e.visible c3, COUNT(*) c4 FROM " +
                                 testsupport::T("_events") + " e JOIN " +
                                 testsupport::T("_statechanges") +
                                 " s ON s.event = e.eid WHERE s.field = 'kills' GROUP BY e.eid "
                                 "ORDER BY e.eid",
                             4);
  }
};

TEST_F(StracciatellaTest, TrackStatsQuestionAndProperty) {
  EXPECT_EQ(PluginRegistry::find("oxmere.stracciatella.Stracciatella")->getDescription(),
            "Stats building module (kills, conkers, position)");
  Assassin* ann = activeAssassin("Ann");
  Assassin* bob = activeAssassin("Bob");
  Assassin* cat = activeAssassin("Cat");
  Event* e = newEvent(2000);
  for (auto [who, answer] : {std::pair{ann, true}, std::pair{bob, false}}) {
    QuestionList q = stats()->getQuestions(AssassinViewer(who), {});
    ASSERT_EQ(describe(q), "Track Stats [yes]");
    std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(answer);
    stats()->returnQuestions(AssassinViewer(who), e->getEventViewer(), {}, q);
  }
  EXPECT_EQ(changesOf(e), "Ann stats/hasstats=true;Bob stats/hasstats=false");
  commitRecords();
  EXPECT_TRUE(stats()->assassinHasProperty(stateOf(ann), "hasstats", "true"));
  EXPECT_FALSE(stats()->assassinHasProperty(stateOf(ann), "hasstats", "false"));
  EXPECT_TRUE(stats()->assassinHasProperty(stateOf(bob), "hasstats", "false"));
  EXPECT_FALSE(stats()->assassinHasProperty(stateOf(ann), "kills", "true"));
  // Unset matches nothing.
  EXPECT_FALSE(stats()->assassinHasProperty(stateOf(cat), "hasstats", "false"));
}

TEST_F(StracciatellaTest, WithoutDeathsEveryTrackedAssassinIsFirstWithNothing) {
  player("Ann");
  player("Bob");
  player("Cat", "false");
  player("Dan", "");
  EXPECT_EQ(update(), "Ann 0/0/1\nBob 0/0/1\n");
  // One active, invisible event at the acting time carries them.
  EXPECT_EQ(statsEvents(), "1000000|1|0|2");
}

TEST_F(StracciatellaTest, KillsConkersAndRanksOfASmallGame) {
  Assassin* ann = player("Ann");
  Assassin* bob = player("Bob");
  Assassin* cat = player("Cat");
  Assassin* dan = player("Dan");
  Assassin* eve = player("Eve");
  Assassin* gus = player("Gus");
  Assassin* hal = player("Hal");
  Assassin* ugo = player("Ugo", "false");
  // The umpire marks Hal dead the way edit-assassin does.
  kill(1500, hal, hal);
  // An inactive event's death counts all the same.
  newEvent(2000, false)->addStateChange(new Death(bob, cat));
  kill(3000, ann, bob);
  kill(3500, ann, gus);
  resurrect(3600, gus);
  // Two at one time share a place; the untracked killer scores nothing.
  kill(4000, ugo, dan);
  kill(4000, ugo, eve);
  // An untracked victim is a kill and a conker, and takes no place.
  kill(4200, ann, ugo);
  // After the acting time: not counted.
  kill(2000000, dan, ann);

  // Alive and tracked: Ann and Gus, so the last death is third. Bob's one kill
  // (final count) makes him worth two conkers to Ann.
  EXPECT_EQ(update(),
            "Ann 3/4/1\nBob 1/1/6\nCat 0/0/7\nDan 0/0/3\nEve 0/0/3\nGus 0/0/5\nHal 0/0/8\n");
}

TEST_F(StracciatellaTest, DeathTheUmpireRecordedWithTheVictimAsKillerIsNoKill) {
  // Symptom: an assassin the umpire marked dead was credited with killing itself,
  // and with conkers for it.
  Assassin* ann = player("Ann");
  Assassin* bob = player("Bob");
  kill(2000, bob, bob);
  kill(3000, ann, ann);
  EXPECT_EQ(update(), "Ann 0/0/1\nBob 0/0/2\n");
}

TEST_F(StracciatellaTest, AVictimKilledTwiceKeepsThePlaceOfItsEarliestDeath) {
  Assassin* ann = player("Ann");
  Assassin* bob = player("Bob");
  Assassin* cat = player("Cat");
  kill(2000, ann, bob);
  resurrect(2500, bob);
  kill(3000, ann, cat);
  kill(4000, ann, bob);
  // Bob is ranked at 2000 (after Cat at 3000): 1 + 1 + 1.
  EXPECT_EQ(update(), "Ann 3/3/1\nBob 0/0/4\nCat 0/0/3\n");
}

TEST_F(StracciatellaTest, RunningTwiceFilesTwoEventsWithTheSameValues) {
  Assassin* ann = player("Ann");
  Assassin* bob = player("Bob");
  kill(2000, ann, bob);
  const std::string first = update();
  EXPECT_EQ(first, "Ann 1/1/1\nBob 0/0/2\n");
  EXPECT_EQ(update(), first);
  EXPECT_EQ(statsEvents(), "1000000|1|0|2;1000000|1|0|2");
}

}  // namespace
}  // namespace oxmere::stracciatella
