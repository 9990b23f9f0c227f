#include "records/Player.h"

#include <gtest/gtest.h>

#include "exceptions/AssassinSQLException.h"
#include "records/Assassin.h"
#include "records/PlayerViewer.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class PlayerTest : public GameTest {};

TEST_F(PlayerTest, LookupSendsNoQueryUntilAGetterRuns) {
  EXPECT_EQ(Player::getByPid(0), nullptr);
  // No row 5: the lookup still succeeds, only the getter fails.
  Player* p = Player::getByPid(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Player::getByPid(5), p);
  EXPECT_EQ(Player::getByID(5), p);
  EXPECT_THROW(p->getName(), AssassinSQLException);
}

TEST_F(PlayerTest, NewPlayerIsWrittenOnlyWhenChanged) {
  Player* unused = new Player();
  Player* ann = new Player();
  ann->setName("Ann O'Neill");
  ann->setEmail("ann@example.org");
  commitRecords();
  EXPECT_EQ(unused->getPid(), 0);
  ASSERT_NE(ann->getPid(), 0);
  EXPECT_EQ(Player::getByPid(ann->getPid()), ann);
  EXPECT_EQ(rows("SELECT name AS c1, email AS c2, college AS c3 FROM " + T("_players"), 3),
            "Ann O'Neill|ann@example.org|");
  EXPECT_EQ(ann->getPrintable(), "Ann O'Neill");
}

TEST_F(PlayerTest, RecordWrittenInALaterCommitIsFiledUnderItsNewId) {
  // Symptom: a new record committed once unchanged sat in the cache under 0; when
  // changed and written later, a lookup of its new id made a second object.
  Player* late = new Player();
  commitRecords();
  late->setName("Late");
  commitRecords();
  ASSERT_NE(late->getPid(), 0);
  EXPECT_EQ(Player::getByPid(late->getPid()), late);
  late->setNotes("again");
  commitRecords();
  EXPECT_EQ(rows("SELECT COUNT(*) AS c1 FROM " + T("_players"), 1), "1");
}

TEST_F(PlayerTest, SetterRereadsTheRowOfACleanPlayer) {
  sql("INSERT INTO " + T("_players") + " (pid, name, email) VALUES (4, 'Bob', 'old@x')");
  Player* bob = Player::getByPid(4);
  EXPECT_EQ(bob->getEmail(), "old@x");
  sql("UPDATE " + T("_players") + " SET email = 'new@x' WHERE pid = 4");
  bob->setName("Robert");
  EXPECT_EQ(bob->getEmail(), "new@x");
  // Changed records are not read again.
  sql("UPDATE " + T("_players") + " SET email = 'newer@x' WHERE pid = 4");
  bob->setNotes("n");
  EXPECT_EQ(bob->getEmail(), "new@x");
  commitRecords();
  // The write sets only what this run changed: the address another run stored
  // after the read stays.
  EXPECT_EQ(rows("SELECT name AS c1, email AS c2, notes AS c3 FROM " + T("_players"), 3),
            "Robert|newer@x|n");
}

TEST_F(PlayerTest, WriteWithoutTheAssassinListKeepsTheAssassinRows) {
  // Symptom: writing a player whose assassin list was never read deleted every
  // assassin row of that player.
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (1, 9), (2, 9)");
  Player* ghost = Player::getByPid(9);  // no player row: the setter's re-read fails
  ghost->setNotes("note");
  commitRecords();
  EXPECT_EQ(rows("SELECT aid AS c1 FROM " + T("_assassins") + " ORDER BY aid", 1), "1;2");
}

TEST_F(PlayerTest, NewPlayerAndAssassinsAreStoredInOrder) {
  Player* ann = new Player();
  ann->setName("Ann");
  Assassin* a1 = new Assassin();
  Assassin* a2 = new Assassin();
  ann->addAssassin(a1);
  ann->addAssassin(a2);
  commitRecords();
  ASSERT_NE(a1->getAid(), 0);
  EXPECT_EQ(Assassin::getByAid(a1->getAid()), a1);
  const std::string pid = std::to_string(ann->getPid());
  EXPECT_EQ(rows("SELECT pid AS c1 FROM " + T("_assassins") + " ORDER BY aid", 1), pid + ";" + pid);
  EXPECT_EQ(a1->getPrintable(), "Ann (associated assassin #" + std::to_string(a1->getAid()) + ")");
}

TEST_F(PlayerTest, RemovedAssassinLosesItsRow) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (3, 'Cat')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (5, 3), (6, 3)");
  Player* cat = Player::getByPid(3);
  Assassin* gone = Assassin::getByAid(5);
  ASSERT_EQ(cat->getAssassins().size(), 2u);
  cat->removeAssassin(gone);
  commitRecords();
  EXPECT_EQ(rows("SELECT aid AS c1, pid AS c2 FROM " + T("_assassins"), 2), "6|3");
  EXPECT_EQ(gone->getAid(), 0);
  EXPECT_NE(Assassin::getByAid(5), gone);
}

TEST_F(PlayerTest, ListingsKeepCachedObjectsAndAssociate) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (1, 'Zed'), (2, 'Amy')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (7, 2), (8, 1), (9, 2)");
  Player* zed = Player::getByPid(1);
  zed->getName();
  sql("UPDATE " + T("_players") + " SET name = 'Changed' WHERE pid = 1");
  std::vector<Player*> byName = Player::getAllPlayersOrderByName();
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[0]->getName(), "Amy");
  EXPECT_EQ(byName[1], zed);
  EXPECT_EQ(zed->getName(), "Zed");
  Player::associatePlayersWithAssassins();
  Player* amy = Player::getByPid(2);
  ASSERT_EQ(amy->getAssassins().size(), 2u);
  EXPECT_EQ(amy->getAssassins()[1], Assassin::getByAid(9));
  EXPECT_EQ(Assassin::getByAid(8)->getPlayer(), zed);
  EXPECT_FALSE(Assassin::getByAid(8)->dirty());
  EXPECT_EQ(PlayerViewer(amy).getName(), "Amy");
}

TEST_F(PlayerTest, NamesTheServerHoldsEqualComeById) {
  // Symptom: players whose names the server's collation holds equal (case, accents,
  // trailing blanks) came in no fixed order (past 256 such rows, the server's sort
  // dealt them out in runs), so a page listing them by name could change from one
  // request to the next.
  const char* const names[] = {"ann", "Zoe", "Ann", "Zo\xC3\xAB", "ANN", "ann "};
  std::string values, ann, zoe;
  for (int pid = 1; pid <= 300; ++pid) {
    const int kind = pid % 6;
    values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(pid) + ", '" +
              names[kind] + "')";
    std::string& group = kind == 1 || kind == 3 ? zoe : ann;
    group += (group.empty() ? "" : ";") + std::to_string(pid);
  }
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES " + values);
  std::string listed;
  for (Player* p : Player::getAllPlayersOrderByName())
    listed += (listed.empty() ? "" : ";") + std::to_string(p->getPid());
  EXPECT_EQ(listed, ann + ";" + zoe);
  EXPECT_EQ(listed, rows("SELECT pid AS c1 FROM " + T("_players") + " ORDER BY name, pid", 1));
}

TEST_F(PlayerTest, WritingAPlayerKeepsAssassinRowsAnotherRunAdded) {
  // Symptom: a player's write deleted all its assassin rows and inserted its list
  // again, so an assassin that another run added meanwhile was lost (and a crash
  // between the two statements lost them all).
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (1, 'Ann')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (1, 1), (2, 1)");
  Player* ann = Player::getByPid(1);
  ann->setName("Ann Other");  // reads the list: assassins 1 and 2
  // Another run, on a connection of its own, adds an assassin for Ann.
  sqlOutsideProcess("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (3, 1)");
  ann->removeAssassin(Assassin::getByAid(2));
  commitRecords();
  EXPECT_EQ(rows("SELECT aid AS c1, pid AS c2 FROM " + T("_assassins") + " ORDER BY aid", 2),
            "1|1;3|1");
  EXPECT_EQ(Assassin::getByAid(2), Assassin::getByAid(2));
  EXPECT_EQ(rows("SELECT name AS c1 FROM " + T("_players"), 1), "Ann Other");
}

TEST_F(PlayerTest, PasswordChangedAtOnceIsNotPutBack) {
  // Symptom: a player written after updateAuthenticationDetails in the same run put
  // back the password it had read before the change.
  sql("INSERT INTO " + T("_players") +
      " (pid, name, email, password) VALUES (1, 'Ann', 'a@x', 'old')");
  Player* ann = Player::getByPid(1);
  EXPECT_EQ(ann->getPassword(), "old");
  ASSERT_TRUE(DatabaseBackend::updateAuthenticationDetails("a@x", "new"));
  ann->setNotes("note");
  commitRecords();
  EXPECT_EQ(rows("SELECT password AS c1, notes AS c2 FROM " + T("_players"), 2), "new|note");
  // A password set on the object is still stored.
  ann->setPassword("mine");
  commitRecords();
  EXPECT_EQ(rows("SELECT password AS c1 FROM " + T("_players"), 1), "mine");
}

}  // namespace
}  // namespace oxmere
