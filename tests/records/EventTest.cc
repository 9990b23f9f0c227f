#include "records/Event.h"

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/InputException.h"
#include "records/Assassin.h"
#include "records/EventViewer.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class EventTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped()) return;
    storeAssassinRows({{"Ann", "The Quite Unreasonably Long X"}, {"Bob", "Exactly twenty chars"}});
  }
  std::string participantRows() {
    return rows("SELECT aid AS c1, psid AS c2, pindex AS c3 FROM " + T("_eventparticipants") +
                    " ORDER BY pindex",
                3);
  }
};

TEST_F(EventTest, DuplicateParticipantIsRefusedAndNothingIsLost) {
  // Symptom: adding an assassin already in the event made the event's write delete
  // every participant row and then fail on the key, losing the participants.
  Event* e = new Event();
  e->setHeadline("[P1] and [P2]");
  e->setEventTime(1000);
  EXPECT_EQ(e->addParticipant(Assassin::getByAid(1), nullptr), 1);
  EXPECT_EQ(e->addParticipant(Assassin::getByAid(2), Pseudonym::getByPsid(2)), 2);
  commitRecords();
  try {
    e->addParticipant(Assassin::getByAid(1), nullptr);
    FAIL() << "duplicate accepted";
  } catch (const AssassinSQLException& x) {
    EXPECT_EQ(std::string(x.what()), "Assassin #1 already takes part in event #" +
                                         std::to_string(e->getEid()) + " as participant 1");
  }
  e->setVisible(true);
  commitRecords();
  EXPECT_EQ(participantRows(), "1|0|1;2|2|2");
}

TEST_F(EventTest, ParticipantsAreRewrittenAndRemovedByAssassin) {
  Event* e = new Event();
  e->setEventTime(5);
  e->setParticipant(1, Assassin::getByAid(1), nullptr);
  e->setParticipant(3, Assassin::getByAid(2), nullptr);
  EXPECT_EQ(e->getMaxParticipantID(), 3);
  commitRecords();
  EXPECT_EQ(participantRows(), "1|0|1;2|0|3");
  e->setParticipantPseudonym(3, Pseudonym::getByPsid(2));
  e->removeParticipant(Assassin::getByAid(1));
  commitRecords();
  EXPECT_EQ(participantRows(), "2|2|3");
  EXPECT_EQ(e->getEventViewer().getParticipantPseudonym(3), "Exactly twenty chars");
  EXPECT_EQ(e->getParticipantPseudonym(1), nullptr);
}

TEST_F(EventTest, PrintableFillsPseudonymsCutAtTwentyAndNames) {
  Event* e = new Event();
  e->setEventTime(Tools::unFormatTime("1-3-2004 9:05:00"));
  e->setHeadline("[P1] killed [P2] ([L2]) [N2] [p3]");
  e->setParticipant(1, Assassin::getByAid(1), Pseudonym::getByPsid(1));
  e->setParticipant(2, Assassin::getByAid(2), nullptr);
  EXPECT_EQ(e->getPrintable(),
            "[1-3-2004 9:05:00] The Quite Unreasonab... killed [P2] ([L2]) Bob [p3]");
  e->setParticipantPseudonym(2, Pseudonym::getByPsid(2));
  EXPECT_EQ(
      e->getPrintable(),
      "[1-3-2004 9:05:00] The Quite Unreasonab... killed Exactly twenty chars ([L2]) Bob [p3]");
}

TEST_F(EventTest, PrintableCutsPseudonymsByCharactersNotBytes) {
  // Symptom: a 20-character pseudonym with accents got "..." and half a character.
  sql("INSERT INTO " + T("_pseudonyms") +
      " (psid, assassin, pseudonym) VALUES (3, 1, 'Élodie Château-Brûlé'),"
      " (4, 2, 'Élodie Château-Brûlée')");
  Event* e = new Event();
  e->setEventTime(Tools::unFormatTime("1-3-2004 9:05:00"));
  e->setHeadline("[P1] / [P2]");
  e->setParticipant(1, Assassin::getByAid(1), Pseudonym::getByPsid(3));
  e->setParticipant(2, Assassin::getByAid(2), Pseudonym::getByPsid(4));
  EXPECT_EQ(e->getPrintable(), "[1-3-2004 9:05:00] Élodie Château-Brûlé / Élodie Château-Brûlé...");
}

TEST_F(EventTest, PrintableFillsOnlyTheNumbersItHoldsAsWritten) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (3, 'Cy')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (3, 3)");
  Event* e = new Event();
  e->setEventTime(Tools::unFormatTime("1-3-2004 9:05:00"));
  e->setParticipant(1, Assassin::getByAid(1), Pseudonym::getByPsid(2));
  e->setParticipant(10, Assassin::getByAid(2), nullptr);
  e->setParticipant(-2, Assassin::getByAid(3), nullptr);
  // A pseudonym for a number with no participant: not shown, the number is nobody's.
  e->setParticipantPseudonym(4, Pseudonym::getByPsid(1));
  const struct {
    std::string headline, shown;
  } cases[] = {
      {"[p1]/[P1] [n1]/[N1]", "Exactly twenty chars/Exactly twenty chars Ann/Ann"},
      {"[N10] [N-2] [n01] [N+1] [N 1] [N1 ] [N] [] [x1] [NN1]",
       "Bob Cy [n01] [N+1] [N 1] [N1 ] [N] [] [x1] [NN1]"},
      {"[P10] [P4] [N4] [N2147483648]", "[P10] [P4] [N4] [N2147483648]"},
      {"[[N1]] [N1][N10] a]b[N1", "[[N1]] AnnBob a]b[N1"},
      {"[N1] [N10", "Ann [N10"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headline);
    e->setHeadline(c.headline);
    EXPECT_EQ(e->getPrintable(), "[1-3-2004 9:05:00] " + c.shown);
  }
  EXPECT_EQ(e->getParticipants().size(), 3u);
  EXPECT_EQ(e->getParticipantPseudonym(4), Pseudonym::getByPsid(1));
  EXPECT_EQ(e->getMaxParticipantID(), 10);
}

TEST_F(EventTest, BulkReadsGiveEachEventItsParticipantsByNumber) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (3, 'Cy'), (4, 'Di')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (3, 3), (4, 4)");
  // Events 1 to 3 are read by the whole-game load, 4 to 6 by the pickers' listing.
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES "
      "(1, '[N1] [P2] [N3]', 10, 1, 1, 1), (2, 'none', 20, 1, 1, 1), (3, '[N7]', 30, 1, 1, 1),"
      "(4, '[N2] [N1]', 200, 1, 1, 1), (5, '[P5]', 300, 1, 1, 1), (6, 'h', 400, 1, 1, 1)");
  // Rows in no order of event or number, numbers with gaps.
  sql("INSERT INTO " + T("_eventparticipants") +
      " (aid, eid, psid, pindex) VALUES (4, 1, 0, 3), (2, 5, 2, 5), (3, 1, 2, 2), (1, 3, 0, 7),"
      " (4, 4, 0, 1), (1, 1, 0, 1), (3, 4, 0, 2), (2, 3, 2, 1)");
  auto shown = [](Event* e) {
    std::string out;
    for (const auto& [n, a] : e->getParticipants())
      out += std::to_string(n) + "=" + std::to_string(a ? a->getAid() : 0) + "/" +
             std::to_string(e->getParticipantPseudonym(n) ? e->getParticipantPseudonym(n)->getPsid()
                                                          : 0) +
             " ";
    const std::string printable = e->getPrintable();
    return out + printable.substr(printable.find("] ") + 2);
  };
  const std::string expected[] = {"1=1/0 2=3/2 3=4/0 Ann Exactly twenty chars Di",
                                  "none",
                                  "1=2/2 7=1/0 Ann",
                                  "1=4/0 2=3/0 Cy Di",
                                  "5=2/2 Exactly twenty chars",
                                  "h"};
  ASSERT_EQ(Event::getEventsInTime(0, 100).size(), 3u);
  Event::preCacheSubClasses(0, 100);
  const std::vector<Event*> listed = Event::getAllEventsWithHeadline();
  ASSERT_EQ(listed.size(), 6u);
  Event::preCacheParticipants(listed);
  // Every list is read now: taking the rows away changes nothing shown.
  sql("DELETE FROM " + T("_eventparticipants"));
  for (int eid = 1; eid <= 6; ++eid) {
    SCOPED_TRACE(eid);
    EXPECT_EQ(shown(Event::getByID(eid)), expected[eid - 1]);
  }
}

TEST_F(EventTest, BulkReadsOfFarApartIdsGiveWhatEachEventReadsAlone) {
  // Ids far apart are found and sorted the other way than dense ones; two rows
  // with one number leave it to the later row, as reading the event alone does.
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES "
      "(1, '[N1] [N2]', 10, 1, 1, 1), (90000, '[N1]', 20, 1, 1, 1)");
  sql("INSERT INTO " + T("_eventparticipants") +
      " (aid, eid, psid, pindex) VALUES (2, 90000, 0, 1), (1, 90000, 0, 1), (2, 1, 0, 2),"
      " (1, 1, 0, 1)");
  const std::vector<Event*> listed = Event::getAllEventsWithHeadline();
  ASSERT_EQ(listed.size(), 2u);
  Event::preCacheParticipants(listed);
  sql("DELETE FROM " + T("_eventparticipants"));
  // As each event's own read shows them: Bob's row comes after Ann's.
  EXPECT_EQ(Event::getByID(1)->getPrintable(), "[1-1-1970 0:00:00] Ann Bob");
  EXPECT_EQ(Event::getByID(90000)->getPrintable(), "[1-1-1970 0:00:00] Bob");
  EXPECT_EQ(Event::getByID(90000)->getParticipants().size(), 1u);
}

TEST_F(EventTest, NewEventWrittenOnlyWhenChangedAndStampedByWallClock) {
  Clock::setForTesting([] { return int64_t{777}; });
  Event* unused = new Event();
  Event* e = new Event();
  e->setHeadline("x");
  e->setEventTime(10);
  commitRecords();
  EXPECT_EQ(unused->getEid(), 0);
  EXPECT_EQ(Event::getByID(e->getEid()), e);
  EXPECT_EQ(
      rows("SELECT headline AS c1, time AS c2, modified AS c3, active AS c4 FROM " + T("_events"),
           4),
      "x|10|777|0");
  Clock::setForTesting(nullptr);
}

TEST_F(EventTest, SetterRereadsACleanStoredEventOnce) {
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES "
      "(4, 'h', 50, 1, 1, 0), (5, '', 60, 1, 1, 0)");
  Event* e = Event::getByID(4);
  EXPECT_EQ(Event::getByID(4), e);
  sql("UPDATE " + T("_events") + " SET headline = 'fresh' WHERE eid = 4");
  e->setVisible(true);  // reads the row first
  EXPECT_EQ(e->getHeadline(), "fresh");
  sql("UPDATE " + T("_events") + " SET headline = 'ignored' WHERE eid = 4");
  e->setActive(false);  // already changed: no second read
  EXPECT_EQ(e->getHeadline(), "fresh");
  std::vector<Event*> withHeadline = Event::getAllEventsWithHeadline();
  ASSERT_EQ(withHeadline.size(), 1u);
  EXPECT_EQ(withHeadline[0], e);
  EXPECT_EQ(Event::getEventsInTime(50, 60).size(), 2u);
  EXPECT_EQ(Event::getEventsInTime(51, 59).size(), 0u);
}

// Symptom: the bulk load of an event's parts appended the stored reports and
// state changes to an event already in memory, so the news showed them twice.
TEST_F(EventTest, EventsOfOneTimeAndEachEventsChangesComeInIdOrder) {
  // The news run replays the events in listing order and each event's changes in
  // list order; left to the server's sort, events of one time came in an order
  // that moved with every row stored.
  std::string events = "(31, 'early', 10, 1, 1, 1)";
  for (int eid = 1; eid <= 30; ++eid)
    events += ", (" + std::to_string(eid) + ", 'e', 50, 1, 1, 1)";
  sql("INSERT INTO " + T("_events") + " (eid, headline, time, modified, active, visible) VALUES " +
      events);
  std::string changes;
  for (int scid = 1; scid <= 60; ++scid)
    changes += std::string(scid == 1 ? "" : ", ") + "(" + std::to_string(scid) +
               ", 'oxmere.PluginStateChange', " + std::to_string(scid % 2 + 1) +
               ", 1, 'p', 'f', 0, 'v')";
  sql("INSERT INTO " + T("_statechanges") +
      " (scid, class, event, assassin, pluginName, field, processed, value) VALUES " + changes);
  std::vector<int> expected = {31};
  for (int eid = 1; eid <= 30; ++eid) expected.push_back(eid);
  auto eids = [](const std::vector<Event*>& list) {
    std::vector<int> out;
    for (Event* e : list) out.push_back(e->getEid());
    return out;
  };
  EXPECT_EQ(eids(Event::getAllEvents()), expected);
  EXPECT_EQ(eids(Event::getAllEventsWithHeadline()), expected);
  EXPECT_EQ(eids(Event::getEventsInTime(0, 100)), expected);
  // Event 1's list read in bulk, event 2's on its own.
  auto scids = [](Event* e) {
    std::vector<int> out;
    for (StateChange* c : e->getStateChanges()) out.push_back(c->getScid());
    return out;
  };
  Event::getByID(2)->getStateChanges();
  Event::preCacheSubClasses(0, 100);
  for (int eid : {1, 2}) {
    SCOPED_TRACE(eid);
    std::vector<int> own;
    for (int scid = eid == 1 ? 2 : 1; scid <= 60; scid += 2) own.push_back(scid);
    EXPECT_EQ(scids(Event::getByID(eid)), own);
  }
}

TEST_F(EventTest, PickersListInTheServersTimeOrderAndReadTheRestWhenAsked) {
  // The pickers' list is sorted by the program, no longer by the server: ids out
  // of time order, equal times, a negative time, 0 and a row without a time.
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES "
      "(1, 'a', 300, 7, 1, 0), (2, 'b', NULL, 8, 0, 1), (3, 'c', 300, 9, 1, 1), "
      "(4, 'd', -5, 10, 0, 0), (5, '', 1, 11, 1, 1), (6, 'f', 0, 12, 1, 1), "
      "(7, 'g', 20, 13, 0, 1), (8, '  ', 2, 14, 1, 1)");
  // An event already in memory, its time changed there, keeps its place by its row.
  Event* changed = Event::getByID(1);
  changed->setEventTime(-100);
  std::string listed;
  for (Event* e : Event::getAllEventsWithHeadline()) {
    listed += (listed.empty() ? "" : ";") + std::to_string(e->getEid());
    if (e->getEid() == 1) {
      EXPECT_EQ(e, changed);
    }
  }
  EXPECT_EQ(listed, rows("SELECT eid AS c1 FROM " + T("_events") +
                             " WHERE headline != '' ORDER BY time, eid",
                         1));
  EXPECT_EQ(listed, "2;4;6;7;1;3");
  // What the list did not read comes from the row when asked.
  Event* e = Event::getByID(7);
  EXPECT_EQ(e->getModifiedTime(), 13);
  EXPECT_FALSE(e->isActive());
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->getHeadline(), "g");
  EXPECT_EQ(e->getEventTime(), 20);
}

TEST_F(EventTest, BulkLoadDoesNotDoubleTheListsOfEventsInMemory) {
  Assassin* a = newAssassin({"Ann"});
  auto* ps = new Pseudonym();
  ps->setValue("Fox");
  ps->setAssassin(a);
  auto* e = new Event();
  e->setEventTime(10);
  e->setParticipant(1, a, ps);
  auto* r = new Report();
  r->setText("x");
  e->addReport(r);
  e->addStateChange(new PseudonymGain(a, ps));
  testsupport::commitRecords();

  ASSERT_EQ(Event::getEventsInTime(0, 20).size(), 1u);
  Event::preCacheSubClasses(0, 20);
  EXPECT_EQ(e->getReports().size(), 1u);
  EXPECT_EQ(e->getStateChanges().size(), 1u);
  EXPECT_EQ(e->getParticipants().size(), 1u);
}

TEST_F(EventTest, ParticipantAddedByAnotherRunIsKeptAndNumbersStayApart) {
  // Symptom: two add-participant runs on one event lost a participant (each write
  // deleted every participant row and inserted its own list) or put two under one
  // number.
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (3, 'Cat')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (3, 3)");
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES (1, 'h', 5, 5, 1, 1)");
  sql("INSERT INTO " + T("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, 1, 0, 1)");
  Event* e = Event::getByID(1);
  // This run reads the event and picks the next number, 2 ...
  e->setParticipant(e->getMaxParticipantID() + 1, Assassin::getByAid(2), Pseudonym::getByPsid(2));
  // ... while another run, on a connection of its own, has already stored number 2.
  sqlOutsideProcess("SET foreign_key_checks = 0; INSERT INTO " + T("_eventparticipants") +
                    " (aid, eid, psid, pindex) VALUES (3, 1, 0, 2)");
  commitRecords();
  EXPECT_EQ(participantRows(), "1|0|1;3|0|2;2|2|3");
  EXPECT_EQ(e->getParticipant(3), Assassin::getByAid(2));
  EXPECT_EQ(e->getParticipantPseudonym(3), Pseudonym::getByPsid(2));
  // A later change of this event leaves the other run's row alone.
  e->removeParticipant(Assassin::getByAid(1));
  e->setParticipantPseudonym(3, nullptr);
  commitRecords();
  EXPECT_EQ(participantRows(), "3|0|2;2|0|3");
}

TEST_F(EventTest, FailedCommitStoresNothing) {
  // Symptom: a text longer than its column failed the final commit after part of the
  // command was stored: an event without its participants and half its changes.
  sql("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')");
  Event* e = new Event();
  e->setHeadline("[P1]");
  e->setEventTime(1000);
  e->addParticipant(Assassin::getByAid(1), nullptr);
  e->addStateChange(new PseudonymGain(Assassin::getByAid(1), Pseudonym::getByPsid(1)));
  Player* ann = Player::getByPid(1);
  ann->setName("Ann Changed");
  Report* r = new Report();
  r->setText("report");
  e->addReport(r);
  Pseudonym* p = new Pseudonym();
  p->setValue("fine");
  // Too long for the players' college column: refused when the players are
  // written, before the events and after the pseudonym's row.
  ann->setCollege(std::string(26, 'c'));
  EXPECT_THROW(commitRecords(), InputException);
  for (const char* table : {"_events", "_eventparticipants", "_reports", "_statechanges"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(rows("SELECT COUNT(*) AS c1 FROM " + T(table), 1), "0");
  }
  EXPECT_EQ(rows("SELECT COUNT(*) AS c1 FROM " + T("_pseudonyms"), 1), "2");
  EXPECT_EQ(rows("SELECT name AS c1 FROM " + T("_players") + " WHERE pid = 1", 1), "Ann");
}

}  // namespace
}  // namespace oxmere
