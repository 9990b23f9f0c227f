/*
 * Checks Assassin's static listings and writes against the database tables the GameTest fixture
 * provides. SetUp stores players Bea (pid 1) and Al (pid 2) and four assassins: Bea owns 1 and 3,
 * Al owns 2, and 4 points at pid 77, which has no player row. Tests read rows back through sql and
 * rows to compare what the records did with what the tables hold.
 */
#include "records/Assassin.h"

#include <gtest/gtest.h>

#include "records/AssassinViewer.h"
#include "records/Player.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class AssassinTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // A skipped test gets no rows.
    if (IsSkipped()) return;
    sql("INSERT INTO " + T("_players") +
        " (pid, name, email) VALUES (1, 'Bea', 'b@x'), (2, 'Al', 'a@x')");
    sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (1, 1), (2, 2), (3, 1), (4, 77)");
  }
};

TEST_F(AssassinTest, ListingsAndViewsWithEmail) {
  EXPECT_EQ(Assassin::getAllAssassins().size(), 4u);
  std::vector<Assassin*> named = Assassin::getAllAssassinsOrderByRealName();
  // Assassin 4 has no player row; a player's assassins come by id.
  std::vector<int> aids;
  for (Assassin* a : named) aids.push_back(a->getAid());
  // Al sorts before Bea, giving 2, then Bea's 1 and 3 in id order; 4 has no player and is left
  // out, though getAllAssassins counted it.
  EXPECT_EQ(aids, (std::vector<int>{2, 1, 3}));
  std::vector<AssassinViewer> bea = Assassin::getAllAssassinViewersWithEmail("b@x");
  ASSERT_EQ(bea.size(), 2u);
  EXPECT_EQ(bea[0].getPlayerViewer()->getName(), "Bea");
  // The quote is compared as part of the address, so nobody matches.
  EXPECT_TRUE(Assassin::getAllAssassinViewersWithEmail("x' OR '1'='1").empty());
}

TEST_F(AssassinTest, NamesTheServerHoldsEqualListTheirPlayersById) {
  // The server's collation orders the names: case, accents and trailing blanks
  // tie. Tied players come by id, whatever order their assassins' ids are in.
  sql("INSERT INTO " + T("_players") +
      " (pid, name, email) VALUES (3, 'ann', 'c@x'), (4, 'Ann', 'd@x'), (5, 'Zo\xC3\xAB', 'e@x'), "
      "(6, 'Zoe', 'f@x'), (7, '\xC3\x85sa', 'g@x'), (8, 'bob', 'h@x'), (9, 'ann ', 'i@x')");
  sql("INSERT INTO " + T("_assassins") +
      " (aid, pid) VALUES (10, 4), (11, 3), (12, 9), (13, 4), (14, 6), (15, 5), (16, 7), (17, 8), "
      "(18, 3)");
  std::string listed;
  for (Assassin* a : Assassin::getAllAssassinsOrderByRealName())
    listed += (listed.empty() ? "" : ";") + std::to_string(a->getAid());
  // Traced: Al's 2; the tied ann, Ann and 'ann ' by pid 3, 4 and 9, giving 11 and 18, then 10 and
  // 13, then 12; Åsa's 16; Bea's 1 and 3; bob's 17; then the tied Zoë and Zoe by pid, 15 before
  // 14.
  EXPECT_EQ(listed, "2;11;18;10;13;12;16;1;3;17;15;14");
  // The same order as the server computes it itself.
  EXPECT_EQ(listed, rows("SELECT a.aid AS c1 FROM " + T("_assassins") + " a JOIN " + T("_players") +
                             " p ON a.pid = p.pid ORDER BY p.name, p.pid, a.aid",
                         1));
}

TEST_F(AssassinTest, ChangingThePlayerRewritesTheOneRow) {
  Assassin* a = Assassin::getByAid(3);
  // The new player reaches the table only at commitRecords.
  a->setPlayer(Player::getByPid(2));
  commitRecords();
  EXPECT_EQ(rows("SELECT pid AS c1 FROM " + T("_assassins") + " WHERE aid = 3", 1), "2");
}

TEST_F(AssassinTest, DeleteRemovesTheRowAtOnce) {
  Assassin* a = Assassin::getByAid(3);
  // Deletion needs no commit, and a later lookup builds a fresh record that has no player.
  Assassin::deleteAssassin(a);
  EXPECT_EQ(rows("SELECT COUNT(*) AS c1 FROM " + T("_assassins") + " WHERE aid = 3", 1), "0");
  Assassin* again = Assassin::getByAid(3);
  EXPECT_NE(again, a);
  EXPECT_EQ(again->getPlayer(), nullptr);
}

TEST_F(AssassinTest, ViewsCompareByRecordAndOrderById) {
  Assassin* a = Assassin::getByAid(3);
  AssassinViewer v1(a), v2 = a->getAssassinViewer();
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(std::hash<AssassinViewer>()(v1), std::hash<AssassinViewer>()(v2));
  EXPECT_FALSE(v1 == AssassinViewer(Assassin::getByAid(1)));
  std::map<AssassinViewer, int> byView;
  // Inserted as 3, 1, 2, the map yields 1, 2, 3: viewers order by assassin id.
  for (int id : {3, 1, 2}) byView.emplace(AssassinViewer(Assassin::getByAid(id)), id);
  std::vector<int> order;
  for (auto& [v, id] : byView) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(v1.getPrintable(), "Bea (associated assassin #3)");
}

TEST_F(AssassinTest, ViewersWithEmailCompareTheAddressExactly) {
  // Symptom: the listing matched "B@X" and "b@x " to b@x, while log-in compares bytes.
  for (const char* other : {"B@X", "b@x ", "b@X"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(Assassin::getAllAssassinViewersWithEmail(other).empty());
  }
  EXPECT_EQ(Assassin::getAllAssassinViewersWithEmail("b@x").size(), 2u);
}

TEST_F(AssassinTest, NewAssassinsTakeTheNextIdUnderNoAutoValueOnZero) {
  // Symptom: with NO_AUTO_VALUE_ON_ZERO in the server's sql_mode a new assassin was
  // stored under id 0 and the next one failed on the duplicate key.
  sql("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
  // Both new assassins get the ids after the stored 4, namely 5 and 6, even with that mode set.
  Assassin* first = new Assassin();
  Assassin* second = new Assassin();
  first->setPlayer(Player::getByPid(2));
  second->setPlayer(Player::getByPid(2));
  commitRecords();
  EXPECT_EQ(first->getAid(), 5);
  EXPECT_EQ(second->getAid(), 6);
  EXPECT_EQ(rows("SELECT aid AS c1 FROM " + T("_assassins") + " WHERE pid = 2 ORDER BY aid", 1),
            "2;5;6");
}

}  // namespace
}  // namespace oxmere
