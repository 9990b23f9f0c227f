// Record life cycle across classes: lazy reads measured on the server, and the
// deletes that act on the database at once.
#include <gtest/gtest.h>

#include "exceptions/AssassinSQLException.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class RecordLifecycleTest : public GameTest {
 protected:
  // SELECTs this connection has run so far (SHOW STATUS is not itself counted).
  long selects() {
    ResultSet rs = DatabaseBackend::query("SHOW SESSION STATUS LIKE 'Com_select'");
    rs.next();
    return std::stol(*rs.getString("Value"));
  }
};

TEST_F(RecordLifecycleTest, LookupsAndDeserialiseSendNoQueryUntilAGetterRuns) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (7, 'Ann')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (3, 7)");
  const long before = selects();
  Player* ann = Player::getByPid(7);
  Assassin* a = Assassin::getByAid(3);
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Player(7)"), ann);
  EXPECT_EQ(selects(), before);
  EXPECT_EQ(ann->getName(), "Ann");
  EXPECT_EQ(selects(), before + 1);
  EXPECT_EQ(ann->getName(), "Ann");
  // The assassin's read also reads its player's list of assassins.
  EXPECT_EQ(a->getPlayer(), ann);
  EXPECT_EQ(selects(), before + 3);
  EXPECT_EQ(ann->getAssassins(), std::vector<Assassin*>{a});
  EXPECT_EQ(selects(), before + 3);
}

TEST_F(RecordLifecycleTest, DeletesActAtOnceAndLeaveTheObjectUsable) {
  Assassin* a = newAssassin({"Ann"});
  Player* p = a->getPlayer();
  Pseudonym* ps = new Pseudonym();
  ps->setAssassin(a);
  ps->setValue("Shadow");
  commitRecords();
  const int pid = p->getPid(), aid = a->getAid(), psid = ps->getPsid();
  ASSERT_NE(psid, 0);

  Pseudonym::deletePseudonym(ps);
  Assassin::deleteAssassin(a);
  Player::deletePlayer(p);
  EXPECT_EQ(ps->getPsid(), 0);
  EXPECT_EQ(a->getAid(), 0);
  EXPECT_EQ(p->getPid(), 0);
  for (const char* t : {"_players", "_assassins", "_pseudonyms"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(sqlOutsideProcess("SELECT COUNT(*) FROM " + T(t)), "0\n");
  }
  // A lookup of the old id makes a fresh stub, which fails to read.
  Player* again = Player::getByPid(pid);
  EXPECT_NE(again, p);
  EXPECT_THROW(again->getName(), AssassinSQLException);
  EXPECT_NE(Assassin::getByAid(aid), a);
  // Deleting a record that was never written touches nothing.
  Player* fresh = new Player();
  Player::deletePlayer(fresh);
  fresh->setName("Never");
  commitRecords();
  EXPECT_EQ(sqlOutsideProcess("SELECT COUNT(*) FROM " + T("_players")), "0\n");
}

}  // namespace
}  // namespace oxmere
