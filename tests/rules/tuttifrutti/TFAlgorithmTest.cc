/*
 * Tests TFAlgorithm's target allocation on games held in memory, where each assassin's state
 * carries a tuttifrutti seed. A Game builds those states and a fresh algorithm over them. After
 * each reallocation the checks confirm at most three targets and three hunters each, no
 * self-targets, no mutual pairs, and that existing links survive a death. A first allocation
 * prints "Is Initial" and then one line per assassin, ordered by seed. Further tests cover
 * triangle removal, mutual-pair and self-link drops, and pickOrder's farthest-first order.
 */
#include "rules/tuttifrutti/TFAlgorithm.h"

#include <gtest/gtest.h>

#include "plugin/Plugin.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/kinds/PluginStateChange.h"
#include "rules/tuttifrutti/Tuttifrutti.h"
#include "state/AssassinState.h"
#include "support/Players.h"

namespace oxmere::tuttifrutti {
namespace {

// A game in memory: assassins with players and states carrying seeds.
struct Game {
  // Insertion order; it is also the order in which assassins are added to the algorithm, and the
  // order kept among tied seeds.
  std::vector<AssassinViewer> list;
  ViewMap states;
  Tuttifrutti plugin;

  // Each assassin gets a new state whose seed is stored as text under plugin "tuttifrutti", keyed
  // by its viewer.
  explicit Game(const std::vector<std::pair<std::string, int>>& seeded) {
    for (const auto& [name, seed] : seeded) {
      Assassin* a = testsupport::newAssassin({name});
      auto* s = new AssassinState(a);
      s->setProperty("tuttifrutti", "seed", std::to_string(seed));
      list.emplace_back(a);
      states.emplace(AssassinViewer(a), s->getStateViewer());
    }
  }
  static Game ofSize(int n) {
    std::vector<std::pair<std::string, int>> seeded;
    // Seeds cycle through 0 to 6, e.g. P9 gets 9 % 7 = 2.
    for (int i = 0; i < n; ++i) seeded.emplace_back("P" + std::to_string(i), i % 7);
    return Game(seeded);
  }
  // Builds a new algorithm over the shared states each call, so a game can be reallocated from
  // scratch more than once.
  TFAlgorithm algorithm() {
    TFAlgorithm a(&plugin, states);
    for (const auto& v : list) a.addAssassin(v);
    return a;
  }
};

// Renders each change as "field hunter->target;", where the change's assassin is the hunter and
// its entity the target.
std::string describe(const std::vector<PluginStateChange*>& changes) {
  std::string out;
  for (PluginStateChange* c : changes)
    out += c->getFieldName() + " " + c->getAssassin()->getPlayer()->getName() + "->" +
           dynamic_cast<Assassin*>(c->getEntity())->getPlayer()->getName() + ";";
  return out;
}

void expectFillInvariants(const TargettingStructure& s) {
  for (const AssassinViewer& a : s.getAssassinList()) {
    auto targets = s.getTargets(a);
    EXPECT_LE(targets.size(), 3u);
    EXPECT_LE(s.getAssassins(a).size(), 3u);
    for (const AssassinViewer& t : targets) {
      EXPECT_FALSE(t == a) << "targets itself";
      // Neither side of a link may also hunt the other.
      EXPECT_FALSE(s.hasTarget(t, a)) << "mutual pair";
      EXPECT_TRUE(s.isInvolved(t));
    }
  }
}

// Counts directed links: the sum of every assassin's targets.
size_t links(const TargettingStructure& s) {
  size_t n = 0;
  for (const auto& a : s.getAssassinList()) n += s.getTargets(a).size();
  return n;
}

TEST(TFAlgorithmTest, FirstAllocationsOfManyGamesKeepTheInvariants) {
  // Sizes 0, 1 and 2 are included as edge cases; each size runs five rounds because allocation
  // draws at random.
  for (int n : {0, 1, 2, 3, 4, 5, 8, 13, 30, 61}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE("n=" + std::to_string(n));
      Game game = Game::ofSize(n);
      TFAlgorithm algorithm = game.algorithm();
      testing::internal::CaptureStdout();
      std::vector<PluginStateChange*> changes = algorithm.reallocateTargets();
      std::string out = testing::internal::GetCapturedStdout();
      // "Is Initial\n" is 11 characters.
      EXPECT_EQ(out.substr(0, 11), "Is Initial\n");
      // One header line plus one seed line per assassin.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), n + 1);
      const TargettingStructure& s = algorithm.getStructure();
      expectFillInvariants(s);
      EXPECT_EQ(s.getAssassinList().size(), static_cast<size_t>(n));
      // Only new links at a first allocation, one change each.
      EXPECT_EQ(changes.size(), links(s));
      for (PluginStateChange* c : changes) EXPECT_EQ(c->getFieldName(), "entarget");
      // Large games have room for everyone's three targets.
      if (n >= 30) {
        // With three targets each, at most three of the 3n possible links may stay empty.
        EXPECT_GE(links(s), 3u * n - 3);
      }
    }
  }
}

TEST(TFAlgorithmTest, TriangleClearingNeverAddsTrianglesAndClearsLargeGames) {
  size_t before = 0, after = 0;
  for (int round = 0; round < 10; ++round) {
    Game game = Game::ofSize(40);
    TargettingStructure start;
    for (const auto& v : game.list) start.addAssassin(v);
    // Fills targets on a bare structure, then clears triangles for a bounded number of rounds.
    TargettingStructure filled = TFAlgorithm::reallocate(start);
    TargettingStructure cleared =
        TFAlgorithm::removeTriangles(filled, TFAlgorithm::kMaxTriangleRounds);
    EXPECT_LE(cleared.triList().size(), filled.triList().size());
    expectFillInvariants(cleared);
    before += filled.triList().size();
    after += cleared.triList().size();
  }
  EXPECT_GT(before, 0u);
  // Summed over ten games, triangles must fall below a quarter of their count before clearing.
  EXPECT_LT(after * 4, before);
}

TEST(TFAlgorithmTest, TriangleClearingOfASmallGameStopsByCount) {
  // Five assassins with three targets each always hold triangles: the loop must end.
  Game game = Game::ofSize(5);
  TFAlgorithm algorithm = game.algorithm();
  testing::internal::CaptureStdout();
  algorithm.reallocateTargets();
  testing::internal::GetCapturedStdout();
  // Triangles remain; the test only needs reallocateTargets to return.
  EXPECT_FALSE(algorithm.getStructure().triList().empty());
}

// A mutual pair is barred, so two assassins allow one link, and the higher seed is the hunter.
TEST(TFAlgorithmTest, TwoAssassinsHigherSeedTargetsTheOther) {
  for (int round = 0; round < 5; ++round) {
    Game game({{"Low", 1}, {"High", 5}});
    TFAlgorithm algorithm = game.algorithm();
    testing::internal::CaptureStdout();
    auto changes = algorithm.reallocateTargets();
    // Seed lines come in falling seed order.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Is Initial\nHigh 5\nLow 1\n");
    EXPECT_EQ(describe(changes), "entarget High->Low;");
  }
}

TEST(TFAlgorithmTest, NoAssassinsAndOneAssassin) {
  Game none({});
  TFAlgorithm a0 = none.algorithm();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(a0.reallocateTargets().empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Is Initial\n");

  Game one({{"Solo", 3}});
  TFAlgorithm a1 = one.algorithm();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(a1.reallocateTargets().empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Is Initial\nSolo 3\n");
}

TEST(TFAlgorithmTest, TiedSeedsKeepListOrderInTheSeedLines) {
  // B's 7 leads; A, C and D tie at 2 and keep their list order.
  Game game({{"A", 2}, {"B", 7}, {"C", 2}, {"D", 2}});
  TFAlgorithm algorithm = game.algorithm();
  testing::internal::CaptureStdout();
  algorithm.reallocateTargets();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Is Initial\nB 7\nA 2\nC 2\nD 2\n");
}

TEST(TFAlgorithmTest, MissingSeedFailsTheFirstAllocation) {
  Game game({{"A", 2}});
  // Replaces A's state with one that has no seed.
  auto* s = new AssassinState(game.list[0].getAssassin());
  game.states.erase(game.list[0]);
  game.states.emplace(game.list[0], s->getStateViewer());
  TFAlgorithm algorithm = game.algorithm();
  testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(algorithm.reallocateTargets());
  testing::internal::GetCapturedStdout();
}

TEST(TFAlgorithmTest, ReallocationAfterADeathKeepsLinksAndTopsUp) {
  for (int round = 0; round < 10; ++round) {
    Game game = Game::ofSize(20);
    TFAlgorithm algorithm = game.algorithm();
    testing::internal::CaptureStdout();
    algorithm.reallocateTargets();
    testing::internal::GetCapturedStdout();
    // Cloned because removeAssassin and reallocateTargets change the algorithm's own structure.
    TargettingStructure before = algorithm.getStructure().clone();
    algorithm.removeAssassin(game.list[3]);
    testing::internal::CaptureStdout();
    auto changes = algorithm.reallocateTargets();
    // No longer initial: nothing printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const TargettingStructure& after = algorithm.getStructure();
    expectFillInvariants(after);
    // Every surviving link that did not point at the removed assassin must still stand.
    for (const auto& a : after.getAssassinList())
      for (const auto& t : before.getTargets(a))
        if (!(t == game.list[3])) {
          EXPECT_TRUE(after.hasTarget(a, t));
        }
    for (PluginStateChange* c : changes) {
      EXPECT_EQ(c->getFieldName(), "entarget");
      // Only those who hunted the victim lost a target and need a new one.
      EXPECT_TRUE(before.hasTarget(c->getAssassin()->getAssassinViewer(), game.list[3]) ||
                  before.getTargets(c->getAssassin()->getAssassinViewer()).size() < 3);
    }
  }
}

// A and B hunt each other, so reallocation drops A's link to B.
TEST(TFAlgorithmTest, MutualPairComesOutAsADroppedLink) {
  Game game({{"A", 1}, {"B", 2}});
  TFAlgorithm algorithm = game.algorithm();
  algorithm.giveTarget(game.list[0], game.list[1]);
  algorithm.giveTarget(game.list[1], game.list[0]);
  EXPECT_EQ(describe(algorithm.reallocateTargets()), "detarget A->B;");
}

TEST(TFAlgorithmTest, ALinkToItselfTakesNoHuntersPlaceInTheDraws) {
  // update-state's answers were refused whenever an assassin had been given itself
  // as a target: the asking request stores that link's drop, and the answering
  // request, counting one hunter fewer, drew other proposals from the same seed.
  Game game = Game::ofSize(12);
  const AssassinViewer& self = game.list[11];
  for (int64_t seed : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89}) {
    SCOPED_TRACE(seed);
    auto reallocated = [&](bool withSelfLink) {
      TFAlgorithm algorithm = game.algorithm();
      // Not a first allocation: one link already stands. The assassin linked to
      // itself draws last, so nothing but that link keeps hunters from it.
      algorithm.giveTarget(game.list[0], game.list[1]);
      if (withSelfLink) algorithm.giveTarget(self, self);
      // Resetting the shared generator's seed makes both runs draw the same sequence.
      TFAlgorithm::generator().setSeed(seed);
      return describe(algorithm.reallocateTargets());
    };
    // The same proposals, and the link to itself dropped.
    std::string with = reallocated(true);
    const size_t drop = with.find("detarget P11->P11;");
    ASSERT_NE(drop, std::string::npos) << with;
    // 18 is the length of "detarget P11->P11;"; without it the two runs must match exactly.
    EXPECT_EQ(with.erase(drop, 18), reallocated(false));
  }
}

TEST(TFAlgorithmTest, PickOrderTakesTheFarthestPositionNext) {
  // Chain 0 - 1 - 2 - 3 - 4: after 0 the far end, then the middle.
  FloydMatrix d(5, std::vector<int32_t>(5));
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) d[i][j] = std::abs(i - j);
  // From 0 the farthest is 4. Then 2 is two from both ends. Then 1 and 3 are each one away from
  // the nearest pick; the tie goes to 1, then 3.
  EXPECT_EQ(TFAlgorithm::pickOrder(d), (std::vector<int>{0, 4, 2, 1, 3}));
  // An empty matrix still yields the single start position 0.
  EXPECT_EQ(TFAlgorithm::pickOrder({}), (std::vector<int>{0}));
}

}  // namespace
}  // namespace oxmere::tuttifrutti
