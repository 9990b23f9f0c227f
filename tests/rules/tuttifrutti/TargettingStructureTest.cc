/*
 * Unit tests for TargettingStructure, a directed graph of which assassin targets which, built here
 * from fresh in-memory Assassin views. Assassins are added to a list, and the list's order gives
 * the rows of the targetting and distance matrices. giveTarget records a link from hunter to
 * target, but only when both are listed. The tests cover how a mutual pair collapses in the
 * matrix, how triangles are listed, that distances ignore direction, and how removal, re-adding
 * and cloning treat a removed assassin's own link sets.
 */
#include "rules/tuttifrutti/TargettingStructure.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "records/Assassin.h"

namespace oxmere::tuttifrutti {
namespace {

// In-memory assassins: the structure only compares views.
std::vector<AssassinViewer> assassins(int n) {
  std::vector<AssassinViewer> out;
  // Each entry wraps a distinct new Assassin, which is what lets find() in the ordering test map a
  // view back to its index.
  for (int i = 0; i < n; ++i) out.emplace_back(new Assassin());
  return out;
}

TargettingStructure withLinks(const std::vector<AssassinViewer>& a,
                              const std::vector<std::pair<int, int>>& links) {
  TargettingStructure s;
  for (const auto& v : a) s.addAssassin(v);
  // Every assassin is listed before any link is given, because links that touch an unlisted
  // assassin are ignored.
  for (auto [h, t] : links) s.giveTarget(a[h], a[t]);
  return s;
}

TEST(TargettingStructureTest, EmptyStructure) {
  TargettingStructure s;
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(s.triList().empty());
  EXPECT_TRUE(s.getTargMatrix().empty());
  EXPECT_TRUE(s.getFloydMatrix().empty());
}

TEST(TargettingStructureTest, MutualPairReadsAsTheLaterListedTargetingTheEarlier) {
  auto a = assassins(2);
  TargettingStructure s = withLinks(a, {{0, 1}, {1, 0}});
  TargMatrix m = s.getTargMatrix();
  // With links 0->1 and 1->0, the matrix keeps 1 at [1][0] and -1 at [0][1]. Rebuilding from it
  // therefore restores only the link from 1 to 0.
  EXPECT_EQ(m[1][0], 1);
  EXPECT_EQ(m[0][1], -1);
  TargettingStructure rebuilt(m, a);
  EXPECT_TRUE(rebuilt.hasTarget(a[1], a[0]));
  EXPECT_FALSE(rebuilt.hasTarget(a[0], a[1]));
  EXPECT_TRUE(s.triList().empty());  // a pair is no triangle
}

TEST(TargettingStructureTest, Triangles) {
  auto a = assassins(3);
  // A 3-cycle yields nine entries: its three members, listed once from each of the three.
  EXPECT_EQ(withLinks(a, {{0, 1}, {1, 2}, {2, 0}}).triList().size(), 9u);  // found from each
  auto tri = withLinks(a, {{0, 1}, {1, 2}, {0, 2}}).triList();
  ASSERT_EQ(tri.size(), 3u);
  // Without a cycle, the three are listed once, in assassin order.
  EXPECT_EQ(tri, (std::vector<AssassinViewer>{a[0], a[1], a[2]}));
}

TEST(TargettingStructureTest, DistancesIgnoreDirection) {
  auto a = assassins(5);
  FloydMatrix d = withLinks(a, {{0, 1}, {1, 2}, {2, 3}}).getFloydMatrix();
  EXPECT_EQ(d[0][3], 3);
  EXPECT_EQ(d[3][0], 3);
  EXPECT_EQ(d[2][0], 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d[4][i], 6);
  EXPECT_EQ(d[4][4], 0);
}

TEST(TargettingStructureTest, RemovalKeepsTheRemovedAssassinsOwnSets) {
  auto a = assassins(3);
  TargettingStructure s = withLinks(a, {{0, 1}, {1, 2}, {2, 0}});
  s.removeAssassin(a[1]);
  EXPECT_FALSE(s.isInvolved(a[1]));
  EXPECT_FALSE(s.hasTarget(a[0], a[1]));
  // Removing 1 clears 2's hunters, yet 1 still reports its own target 2.
  EXPECT_TRUE(s.getAssassins(a[2]).empty());
  EXPECT_EQ(s.getTargets(a[1]), std::vector<AssassinViewer>{a[2]});
  // The copy carries nothing of the removed assassin.
  TargettingStructure copy = s.clone();
  EXPECT_TRUE(copy.getTargets(a[1]).empty());
  EXPECT_TRUE(copy.hasTarget(a[2], a[0]));
  EXPECT_EQ(copy.getAssassinList().size(), 2u);
}

TEST(TargettingStructureTest, AddingTwiceListsTwiceWithFreshSets) {
  auto a = assassins(2);
  TargettingStructure s = withLinks(a, {{0, 1}});
  s.addAssassin(a[0]);
  EXPECT_EQ(s.getAssassinList().size(), 3u);
  // The second listing of 0 has empty sets, so the earlier link from 0 no longer reads. Removing 0
  // then takes only its first entry, which leaves it involved.
  EXPECT_FALSE(s.hasTarget(a[0], a[1]));
  s.removeAssassin(a[0]);
  EXPECT_TRUE(s.isInvolved(a[0]));
}

TEST(TargettingStructureTest, RemovalReachesEveryListedHolderAndNoRemovedOne) {
  auto a = assassins(4);
  TargettingStructure s = withLinks(a, {{0, 1}, {2, 1}});
  s.removeAssassin(a[2]);    // keeps its own link to 1
  s.giveTarget(a[2], a[3]);  // a removed assassin still takes links
  s.addAssassin(a[1]);       // listed twice: fresh sets of its own, 0 still targets it
  s.removeAssassin(a[1]);
  EXPECT_FALSE(s.hasTarget(a[0], a[1]));
  // Removing 1 cleared 0's link but not 2's, because 2 had already been removed and is no longer a
  // listed holder.
  EXPECT_TRUE(s.hasTarget(a[2], a[1]));
  EXPECT_TRUE(s.isInvolved(a[1]));  // its second listing
  s.removeAssassin(a[3]);
  EXPECT_TRUE(s.hasTarget(a[2], a[3]));
  EXPECT_FALSE(s.isInvolved(a[3]));
}

TEST(TargettingStructureTest, RemovalsAndAdditionsKeepTheListInOrder) {
  // A removal takes the first entry of its assassin, whether the list was read
  // since the last removal or not; positions are the matrices' rows.
  auto a = assassins(4);
  TargettingStructure s = withLinks(a, {{2, 1}});
  auto list = [&s, &a] {
    std::string out;
    for (const AssassinViewer& v : s.getAssassinList())
      out += std::to_string(std::find(a.begin(), a.end(), v) - a.begin());
    return out;
  };
  s.removeAssassin(a[1]);
  s.addAssassin(a[1]);
  // Removing 1 and adding it back moves it to the end: 0,2,3,1.
  EXPECT_EQ(list(), "0231");
  s.addAssassin(a[0]);
  s.removeAssassin(a[0]);
  s.removeAssassin(a[3]);
  s.addAssassin(a[3]);
  // From 0231, adding 0 gives 02310 and removing it drops the first 0, giving 2310. Removing 3
  // gives 210, and re-adding it gives 2103.
  EXPECT_EQ(list(), "2103");
  s.giveTarget(a[3], a[2]);
  EXPECT_EQ(s.getTargMatrix()[3][0], 1);  // 3, last in the list, targets 2, first
  s.removeAssassin(a[0]);
  s.removeAssassin(a[0]);  // no longer listed: nothing
  EXPECT_EQ(list(), "213");
  // Once 0 leaves, 2 is row 0 and 3 is row 2, so the link from 3 to 2 sits at [2][0].
  EXPECT_EQ(s.getTargMatrix()[2][0], 1);
}

TEST(TargettingStructureTest, LinksToAnAssassinNeverAddedAreIgnored) {
  auto a = assassins(2);
  TargettingStructure s = withLinks(a, {});
  AssassinViewer stranger(new Assassin());
  s.giveTarget(a[0], stranger);
  s.giveTarget(stranger, a[1]);
  // Two assassins are listed yet isEmpty holds, so it reports on links rather than on the list.
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(s.getTargets(stranger).empty());
  EXPECT_FALSE(s.hasTarget(stranger, a[1]));
}

}  // namespace
}  // namespace oxmere::tuttifrutti
