// Record life cycle across classes: lazy reads measured on the server, and the
// deletes that act on the database at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "base/Clock.h"

#include "exceptions/AssassinSQLException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/PseudonymGain.h"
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

TEST_F(RecordLifecycleTest, MapsByIdOrderRecordsByTheIdTheyHaveNow) {
  // The order keys of maps of records (the state maps): the id of a stub, of a new
  // record once its row is written, and none once the row is deleted.
  Assassin* stub = Assassin::getByAid(50);
  Assassin* late = newAssassin({"Late"});
  Assassin* early = newAssassin({"Early"});
  const ById byId;
  // Unwritten, both are id 0: the address decides.
  EXPECT_EQ(byId(late, early), std::less<const CanonicalEntity*>()(late, early));
  EXPECT_TRUE(byId(late, stub));
  commitRecords();
  ASSERT_LT(late->getAid(), early->getAid());
  ASSERT_LT(early->getAid(), 50);
  std::vector<Assassin*> sorted = {stub, early, nullptr, late};
  std::sort(sorted.begin(), sorted.end(), byId);
  EXPECT_EQ(sorted, (std::vector<Assassin*>{nullptr, late, early, stub}));
  Assassin::deleteAssassin(late);
  EXPECT_TRUE(byId(late, early));
  EXPECT_EQ(byId(nullptr, late), std::less<const CanonicalEntity*>()(nullptr, late));
}

TEST_F(RecordLifecycleTest, WriteKeepsWhatAnotherRunChangedSinceTheRowWasRead) {
  // Symptom: an event the umpire hid, renamed or re-timed came back visible, with
  // its old headline and time, when a report was added to it at the same moment:
  // the report's run had read the row first and wrote every column back.
  Assassin* ann = newAssassin({"Ann", "ann@example.org", "Kings"});
  Assassin* bob = newAssassin({"Bob", "bob@example.org"});
  auto* night = new Pseudonym();
  night->setAssassin(ann);
  night->setValue("Night");
  auto* e = new Event();
  e->setHeadline("[P1] strikes");
  e->setEventTime(1000);
  e->setActive(true);
  e->setVisible(true);
  auto* other = new Event();
  other->setEventTime(500);
  auto* first = new Report();
  first->setAssassin(ann);
  first->setPseudonym(night);
  first->setText("first");
  e->addReport(first);
  StateChange* gain = new PseudonymGain(ann, night);
  e->addStateChange(gain);
  commitRecords();
  Player* annPlayer = ann->getPlayer();
  const std::string eid = std::to_string(e->getEid());

  // This run reads and changes one part of each record ...
  auto* second = new Report();
  second->setText("second");
  e->addReport(second);
  annPlayer->setCollege("Queens");
  night->setValue("Day");
  first->setText("first, edited");
  gain->markProcessed();
  // ... while another run changes the others and commits first.
  sqlOutsideProcess(
      "UPDATE " + T("_events") + " SET headline = 'renamed', time = 2000, active = 0, " +
      "visible = 0 WHERE eid = " + eid + "; UPDATE " + T("_players") +
      " SET name = 'Ann Arden', email = 'arden@example.org', password = 'pw' WHERE pid = " +
      std::to_string(annPlayer->getPid()) + "; UPDATE " + T("_pseudonyms") +
      " SET assassin = " + std::to_string(bob->getAid()) + "; UPDATE " + T("_reports") +
      " SET pseudonym = NULL; UPDATE " + T("_statechanges") +
      " SET event = " + std::to_string(other->getEid()));
  commitRecords();

  EXPECT_EQ(rows("SELECT headline AS c1, time AS c2, active AS c3, visible AS c4 FROM " +
                     T("_events") + " WHERE eid = " + eid,
                 4),
            "renamed|2000|0|0");
  EXPECT_EQ(rows("SELECT text AS c1, pseudonym AS c2 FROM " + T("_reports") + " ORDER BY rid", 2),
            "first, edited|NULL;second|NULL");
  EXPECT_EQ(rows("SELECT name AS c1, email AS c2, college AS c3, password AS c4 FROM " +
                     T("_players") + " WHERE pid = " + std::to_string(annPlayer->getPid()),
                 4),
            "Ann Arden|arden@example.org|Queens|pw");
  EXPECT_EQ(rows("SELECT pseudonym AS c1, assassin AS c2 FROM " + T("_pseudonyms"), 2),
            "Day|" + std::to_string(bob->getAid()));
  EXPECT_EQ(rows("SELECT event AS c1, processed AS c2 FROM " + T("_statechanges"), 2),
            std::to_string(other->getEid()) + "|1");
}

TEST_F(RecordLifecycleTest, SetterGivenTheValueHeldMarksNothingAndStampsNoEvent) {
  // Symptom: every setter marked its column changed, so a form posted back as shown
  // wrote each field again over what another run had changed meanwhile, and every
  // report or event edit stamped the event as changed.
  Clock::setForTesting([] { return int64_t{777}; });
  Assassin* ann = newAssassin({"Ann", "ann@example.org", "Kings", "Flat 1", "No Water", "n"});
  Player* p = ann->getPlayer();
  auto* night = new Pseudonym();
  night->setAssassin(ann);
  night->setValue("Night");
  auto* e = new Event();
  e->setHeadline("[P1] strikes");
  e->setEventTime(1000);
  e->setActive(true);
  e->setVisible(false);
  e->setParticipant(1, ann, night);
  auto* r = new Report();
  r->setAssassin(ann);
  r->setPseudonym(night);
  r->setText("seen");
  e->addReport(r);
  commitRecords();
  Clock::setForTesting([] { return int64_t{999}; });

  struct Case {
    std::string what;
    CanonicalEntity* record;
    std::function<void()> set;
  };
  const std::vector<Case> cases = {
      {"player name", p, [&] { p->setName("Ann"); }},
      {"player address", p, [&] { p->setAddress("Flat 1"); }},
      {"assassin's player", ann, [&] { ann->setPlayer(p); }},
      {"pseudonym text", night, [&] { night->setValue("Night"); }},
      {"pseudonym owner", night, [&] { night->setAssassin(ann); }},
      {"event headline", e, [&] { e->setHeadline("[P1] strikes"); }},
      {"event time", e, [&] { e->setEventTime(1000); }},
      {"event flags", e, [&] { e->setActive(true), e->setVisible(false); }},
      {"event participant", e, [&] { e->setParticipant(1, ann, night); }},
      {"participant's pseudonym", e, [&] { e->setParticipantPseudonym(1, night); }},
      {"report text", r, [&] { r->setText("seen"); }},
      {"report author and pseudonym", r, [&] { r->setAssassin(ann), r->setPseudonym(night); }},
      {"report event", r, [&] { r->setEvent(e); }},
  };
  const auto tables = [] {
    std::string all;
    for (const char* t : {"_players", "_assassins", "_pseudonyms", "_events",
                          "_eventparticipants", "_reports"})
      all += sqlOutsideProcess("SELECT * FROM " + T(t));
    return all;
  };
  const std::string before = tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    EXPECT_FALSE(c.record->dirty());
    EXPECT_FALSE(e->dirty());
  }
  commitRecords();
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(e->getModifiedTime(), 777);

  // A stored player's setter still reads the row first: the value another run
  // stored since is the one held, and only a different one is written.
  sqlOutsideProcess("UPDATE " + T("_players") + " SET name = 'Bea' WHERE pid = " +
                    std::to_string(p->getPid()));
  p->setName("Bea");
  EXPECT_FALSE(p->dirty());
  p->setName("Ann");
  EXPECT_TRUE(p->dirty());
  // A changed report stamps its event with the wall clock, as before.
  r->setText("seen twice");
  EXPECT_TRUE(r->dirty());
  commitRecords();
  EXPECT_EQ(sqlOutsideProcess("SELECT name FROM " + T("_players") + " WHERE pid = " +
                              std::to_string(p->getPid())),
            "Ann\n");
  EXPECT_EQ(sqlOutsideProcess("SELECT modified FROM " + T("_events")), "999\n");
  Clock::setForTesting(nullptr);
}

}  // namespace
}  // namespace oxmere
