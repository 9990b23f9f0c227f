/*
 * Tests StateChange: writing and reviving each of its kinds, and the queries that select changes
 * by time, class, field, processed flag or assassin. SetUp stores two assassins and four events at
 * times 100, 200, 300 and 200, of which event 3 is inactive. change() inserts raw unprocessed
 * rows, and storeSample spreads five such rows across those events. Most tests check that results
 * come ordered by event time and then by scid. Some tests check which queries keep changes from
 * inactive events. One test checks that a snapshot read once gives the same rows, in the same
 * order, as asking the server again.
 */
#include "records/StateChange.h"

#include <functional>

#include <gtest/gtest.h>

#include "exceptions/AssassinSQLException.h"
#include "exceptions/NonExistentEntityException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/AssassinDeactivation.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/PseudonymLoss.h"
#include "records/kinds/Resurrection.h"
#include "store/DatabaseBackend.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class StateChangeTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped()) return;
    // Assassin 1 is Ann. Later tests expect pseudonym 1 of these rows to read as Viper.
    storeAssassinRows({{"Ann", "Viper"}, {"Bob", ""}});
    // Event 3 is inactive; 2 and 4 share a time.
    sql("INSERT INTO " + T("_events") +
        " (eid, headline, time, modified, active, visible) VALUES "
        "(1, 'a', 100, 1, 1, 0), (2, 'b', 200, 1, 1, 0), (3, 'c', 300, 1, 0, 0), (4, 'd', 200, 1, "
        "1, 0)");
  }
  // Builds the INSERT by joining strings, so no argument may contain a single quote. Every row
  // starts with processed set to 0.
  void change(int scid, const std::string& cls, int event, int aid, const std::string& plugin,
              const std::string& field, const std::string& value) {
    sql("INSERT INTO " + T("_statechanges") +
        " (scid, class, event, assassin, pluginName, field, processed, value) VALUES (" +
        std::to_string(scid) + ", '" + cls + "', " + std::to_string(event) + ", " +
        std::to_string(aid) + ", '" + plugin + "', '" + field + "', 0, '" + value + "')");
  }
  // Keeps the list order, so a comparison checks both which changes came back and their order.
  static std::vector<int> ids(const std::vector<StateChange*>& list) {
    std::vector<int> out;
    for (StateChange* c : list) out.push_back(c->getScid());
    return out;
  }
  // Used where the order of a query's results is not what is being tested.
  static std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Resulting layout: changes 1 and 5 at time 100, 2 (event 2) and 4 (event 4) at time 200, and 3
  // at time 300 in the inactive event. Assassin 2 owns changes 3 and 5.
  void storeSample() {
    change(1, "oxmere.PseudonymGain", 1, 1, "vanilla", "pseudonym-gain", "__::oxmere.Pseudonym(1)");
    change(2, "oxmere.PluginStateChange", 2, 1, "p", "f", "two");
    change(3, "oxmere.Death", 3, 2, "vanilla", "killed-by", "__::oxmere.Assassin(1)");
    change(4, "oxmere.PluginStateChange", 4, 1, "p", "f", "four");
    change(5, "oxmere.PluginStateChange", 1, 2, "p", "f", "five");
  }
};

TEST_F(StateChangeTest, ValueFormsRoundTrip) {
  Event* e = Event::getByID(1);
  // A plugin value that looks like a stored reference is written with a leading space, so reading
  // it back does not revive it as a record.
  auto* guarded = new PluginStateChange(Assassin::getByAid(1), "p", "f", "__::oxmere.Player(1)");
  // A value that already starts with a space before "__::" is stored as given, without a second
  // space.
  auto* blank = new PluginStateChange(Assassin::getByAid(1), "p", "g", " __::x");
  // The first argument is written as the value, and the second becomes the change's assassin, as
  // the printable "for Ann" shows.
  auto* death = new Death(Assassin::getByAid(2), Assassin::getByAid(1));
  // This change is never attached to an event: its value reads empty, and after the commit it
  // still has scid 0 because it was never written.
  auto* never = new Resurrection(Assassin::getByAid(1));
  EXPECT_EQ(never->getStringValue(), "");
  e->addStateChange(guarded);
  e->addStateChange(blank);
  e->addStateChange(death);
  commitRecords();
  EXPECT_EQ(never->getScid(), 0);
  EXPECT_EQ(
      rows("SELECT class AS c1, value AS c2 FROM " + T("_statechanges") + " ORDER BY scid", 2),
      "oxmere.PluginStateChange| __::oxmere.Player(1);oxmere.PluginStateChange| __::x;"
      "oxmere.Death|__::oxmere.Assassin(2)");
  EXPECT_EQ(death->getPrintable(), "State change, set killed-by for Ann");
  // Looking up the new scid returns the object that was committed, not a new one.
  EXPECT_EQ(StateChange::getByScid(death->getScid()), death);
}

TEST_F(StateChangeTest, RevivedKindsAndValues) {
  storeSample();
  change(6, "oxmere.Resurrection", 1, 2, "vanilla", "resurrected", "");
  change(7, "oxmere.AssassinActivation", 1, 2, "vanilla", "active", "true");
  change(8, "oxmere.AssassinDeactivation", 1, 2, "vanilla", "active", "false");
  change(9, "oxmere.PseudonymLoss", 1, 1, "vanilla", "pseudonym-loss", "__::oxmere.Pseudonym(1)");
  change(10, "oxmere.Nonsense", 1, 1, "vanilla", "x", "");
  const std::pair<int, const char*> kinds[] = {{1, "oxmere.PseudonymGain"},
                                               {2, "oxmere.PluginStateChange"},
                                               {3, "oxmere.Death"},
                                               {6, "oxmere.Resurrection"},
                                               {7, "oxmere.AssassinActivation"},
                                               {8, "oxmere.AssassinDeactivation"},
                                               {9, "oxmere.PseudonymLoss"}};
  for (auto& [id, cls] : kinds) {
    SCOPED_TRACE(cls);
    StateChange* c = StateChange::getByScid(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getClassName(), cls);
    // Each revived kind writes its own class name and scid in its reference form.
    EXPECT_EQ(c->toString(), std::string("__::") + cls + "(" + std::to_string(id) + ")");
  }
  auto* death = dynamic_cast<Death*>(StateChange::getByScid(3));
  ASSERT_NE(death, nullptr);
  EXPECT_EQ(death->getKiller().getAssassin(), Assassin::getByAid(1));
  EXPECT_EQ(death->getVictim().getAssassin(), Assassin::getByAid(2));
  // The gain's value, Pseudonym(1), resolves to that pseudonym's text.
  EXPECT_EQ(dynamic_cast<PseudonymGain*>(StateChange::getByScid(1))->getPseudonym(), "Viper");
  EXPECT_EQ(StateChange::getByScid(2)->getStringValue(), "two");
  // Scid 0 gives nullptr without a read. An unknown class name throws NonExistentEntityException.
  // A missing row throws AssassinSQLException.
  EXPECT_EQ(StateChange::getByScid(0), nullptr);
  EXPECT_THROW(StateChange::getByScid(10), NonExistentEntityException);
  EXPECT_THROW(StateChange::getByScid(99), AssassinSQLException);
}

// Removing a stored change deletes its row at commit. A new change that is added and then removed
// before the commit is never written and keeps scid 0.
TEST_F(StateChangeTest, DetachedChangesAreDeletedOrNeverWritten) {
  storeSample();
  StateChange* stored = StateChange::getByScid(2);
  Event::getByID(2)->removeStateChange(stored);
  auto* fresh = new AssassinActivation(Assassin::getByAid(1));
  Event::getByID(1)->addStateChange(fresh);
  Event::getByID(1)->removeStateChange(fresh);
  commitRecords();
  EXPECT_EQ(fresh->getScid(), 0);
  EXPECT_EQ(rows("SELECT scid AS c1 FROM " + T("_statechanges") + " ORDER BY scid", 1), "1;3;4;5");
}

TEST_F(StateChangeTest, TimeQueriesBoundsAndActiveFlag) {
  storeSample();
  EXPECT_EQ(ids(StateChange::getActiveBetweenTimes(100, 200)).size(), 2u);  // 2 and 4; not at 100
  EXPECT_EQ(sorted(ids(StateChange::getActiveBetweenTimes(100, 200))), (std::vector<int>{2, 4}));
  // The range excludes change 3 even though it lies at time 300, because event 3 is inactive.
  EXPECT_EQ(sorted(ids(StateChange::getActiveBetweenTimes(0, 300))),
            (std::vector<int>{1, 2, 4, 5}));
  // getAll also returns the inactive event's change, ordered by time.
  std::vector<int> all = ids(StateChange::getAll());
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(sorted({all[0], all[1]}), (std::vector<int>{1, 5}));  // time 100 first
  EXPECT_EQ(all[4], 3);                                           // time 300 last
  // AtTime queries take changes at or before the given time, so Death at 300 is found at 300 but
  // not at 299.
  EXPECT_EQ(ids(StateChange::getByClassAtTime(Death::CLASS_NAME, 300)), (std::vector<int>{3}));
  EXPECT_TRUE(StateChange::getByClassAtTime(Death::CLASS_NAME, 299).empty());
  EXPECT_EQ(ids(StateChange::getPseudonymsAtTime(100)), (std::vector<int>{1}));
  // At time 100 only change 5 has field f. Changes 2 and 4 come later, at 200.
  EXPECT_EQ(ids(StateChange::getByFieldAtTime("f", 100)), (std::vector<int>{5}));
  // change() writes processed 0, so all five rows are unprocessed, including the one in the
  // inactive event.
  EXPECT_EQ(StateChange::getProcessedAtTime(false, 1000).size(), 5u);
  EXPECT_TRUE(StateChange::getProcessedAtTime(true, 1000).empty());
  // Change 3 belongs to assassin 2 but is left out, because its event is inactive.
  EXPECT_EQ(ids(StateChange::getActiveByAssassin(Assassin::getByAid(2), 1000)),
            (std::vector<int>{5}));
}

TEST_F(StateChangeTest, ChangesOfOneTimeComeInIdOrderFromEveryQuery) {
  // Replays of one game differed between runs: changes whose events share a time
  // came back in the server's sort order, which moved with every row stored.
  // Changes 1 to 40 lie in events 2 and 4 (both at 200), alternating, every third a
  // pseudonym gain; 41 is at 100, 42 in the inactive event at 300.
  auto isGain = [](int scid) { return scid <= 40 && scid % 3 == 0; };
  // Odd scids go to event 2 and even scids to event 4. Both events are at time 200, so the query
  // order cannot come from event time alone.
  for (int scid = 1; scid <= 40; ++scid) {
    if (isGain(scid))
      change(scid, "oxmere.PseudonymGain", scid % 2 ? 2 : 4, 1, "vanilla", "pseudonym-gain",
             "__::oxmere.Pseudonym(1)");
    else
      change(scid, "oxmere.PluginStateChange", scid % 2 ? 2 : 4, 1, "p", "f", "v");
  }
  change(41, "oxmere.PluginStateChange", 1, 1, "p", "f", "v");
  change(42, "oxmere.PluginStateChange", 3, 1, "p", "f", "v");
  // By time, then id: 41, then 1 to 40, then 42.
  auto inOrder = [](const std::function<bool(int)>& kept, bool inactiveToo) {
    // Change 41 is at time 100, so it always comes first.
    std::vector<int> out = {41};
    for (int scid = 1; scid <= 40; ++scid)
      if (kept(scid)) out.push_back(scid);
    if (inactiveToo) out.push_back(42);
    return out;
  };
  auto all = [](int) { return true; };
  auto gains = [&](int scid) { return isGain(scid); };
  auto others = [&](int scid) { return !isGain(scid); };
  const std::string gain = "oxmere.PseudonymGain";
  // Each query runs once while this table is built, before any comparison is made.
  const struct {
    const char* query;
    std::vector<StateChange*> got;
    std::vector<int> expected;
  } cases[] = {
      {"getProcessedAtTime", StateChange::getProcessedAtTime(false, 1000), inOrder(all, true)},
      {"getAll", StateChange::getAll(), inOrder(all, true)},
      {"getByFieldAtTime", StateChange::getByFieldAtTime("f", 1000), inOrder(others, true)},
      {"getByClassAtTime", StateChange::getByClassAtTime("oxmere.PluginStateChange", 1000),
       inOrder(others, true)},
      {"getActiveBetweenTimes", StateChange::getActiveBetweenTimes(0, 1000), inOrder(all, false)},
      {"getActiveByAssassin", StateChange::getActiveByAssassin(Assassin::getByAid(1), 1000),
       inOrder(all, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(c.got), c.expected);
  }
  std::vector<int> gainIds;
  for (int scid = 1; scid <= 40; ++scid)
    if (isGain(scid)) gainIds.push_back(scid);
  // The pseudonym query returns only the gains, in scid order. Changes 41 and 42 are plugin
  // changes, so they are not included.
  EXPECT_EQ(ids(StateChange::getPseudonymsAtTime(1000)), gainIds);
  EXPECT_EQ(ids(StateChange::getByClassAndValueAtTime(gain, "__::oxmere.Pseudonym(1)", 1000)),
            gainIds);
}

TEST_F(StateChangeTest, LatestValuesIncludeTiesAndInactiveEvents) {
  storeSample();
  // Loads the whole table into the cache before the latest-value queries run.
  StateChange::preCache();
  // Assassin 1's ("p","f") ties at time 200 (changes 2 and 4); assassin 2's is 5.
  EXPECT_EQ(sorted(ids(StateChange::getEveryonesFieldValueAtTime("p", "f", 1000))),
            (std::vector<int>{2, 4, 5}));
  // The latest value per assassin, plugin and field keeps every change tied at the latest time. It
  // includes change 3, even though event 3 is inactive.
  EXPECT_EQ(sorted(ids(StateChange::getFieldValuesAtTime(1000))),
            (std::vector<int>{1, 2, 3, 4, 5}));
  // At time 150 only the time-100 changes exist: 1 for assassin 1 and 5 for assassin 2.
  EXPECT_EQ(sorted(ids(StateChange::getFieldValuesAtTime(150))), (std::vector<int>{1, 5}));
}

TEST_F(StateChangeTest, ASnapshotAnswersEachQueryAsTheServerDoes) {
  // The mail run replays the targets from the rows the state build read instead
  // of asking the server again: any difference in which rows or their order would
  // tell players other targets. Event 5 has no time, 6 comes first in time.
  sql("INSERT INTO " + T("_events") +
      " (eid, headline, time, modified, active, visible) VALUES "
      "(5, 'e', NULL, 1, 1, 0), (6, 'f', 50, 1, 1, 0)");
  // Ids run against time: later ids in earlier events, ties at 200 across events
  // 2 and 4, the inactive event 3 in between.
  const int events[] = {4, 2, 6, 3, 1, 5, 2, 4, 6, 2, 3, 4};
  // "F " differs from "f" only in case and a trailing space. The server counts it as "f": changes
  // 7 and 12 come back for "f" below, and the snapshot must match them.
  const char* fields[] = {"f", "F ", "g", "f", "hasnewtargets"};
  for (int i = 0; i < 12; ++i) {
    // Changes 2, 6 and 10 are pseudonym gains by assassin 1. The rest are plugin changes by
    // assassin 2.
    if (i % 4 == 1)
      change(i + 1, "oxmere.PseudonymGain", events[i], 1, "vanilla", "pseudonym-gain",
             "__::oxmere.Pseudonym(1)");
    else
      change(i + 1, "oxmere.PluginStateChange", events[i], 2, "p", fields[i % 5], "v");
  }
  // Processed flags this system never writes: 1, NULL and 2.
  sql("UPDATE " + T("_statechanges") + " SET processed = 1 WHERE scid IN (3, 10)");
  sql("UPDATE " + T("_statechanges") + " SET processed = NULL WHERE scid = 8");
  sql("UPDATE " + T("_statechanges") + " SET processed = 2 WHERE scid = 12");

  StateChangeSnapshot read;
  // The rows are read once inside readSnapshot, and the snapshot then answers every query below
  // from them.
  DatabaseBackend::readSnapshot([&] { read = StateChange::getAllStored(); });
  EXPECT_EQ(read.getRows().size(), 11u);  // not change 6, whose event has no time
  // The times lie on and just around the event times 50, 100, 200 and 300.
  for (int64_t time : {0, 50, 100, 199, 200, 299, 300, 1000}) {
    SCOPED_TRACE("at " + std::to_string(time));
    EXPECT_EQ(ids(read.getProcessedAtTime(false, time)),
              ids(StateChange::getProcessedAtTime(false, time)));
    EXPECT_EQ(ids(read.getProcessedAtTime(true, time)),
              ids(StateChange::getProcessedAtTime(true, time)));
    for (const char* field : {"f", "hasnewtargets", "nothing"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(ids(read.getByFieldAtTime(field, time)),
                ids(StateChange::getByFieldAtTime(field, time)));
    }
    EXPECT_EQ(ids(read.getPseudonymsAtTime(time)), ids(StateChange::getPseudonymsAtTime(time)));
  }
  // What both gave in full: by time (50, 100, 200, 300), ties by id.
  EXPECT_EQ(ids(read.getProcessedAtTime(false, 1000)), (std::vector<int>{9, 5, 1, 2, 7, 4, 11}));
  // Only processed values 0 and 1 answer the false and true queries. Change 8 (NULL) and change 12
  // (2) appear in neither list.
  EXPECT_EQ(ids(read.getProcessedAtTime(true, 1000)), (std::vector<int>{3, 10}));
  EXPECT_EQ(ids(read.getByFieldAtTime("f", 1000)), (std::vector<int>{9, 1, 7, 12, 4, 11}));
}

TEST_F(StateChangeTest, PreCacheResolvesReferencesToChangesItHasNotReadYet) {
  // The whole-table read is streamed, and resolving a reference to a change not
  // yet cached reads that change's row: done mid-stream it would fail the load.
  storeSample();
  // Change 6's value refers to change 7, which comes later in the stream.
  change(6, "oxmere.PluginStateChange", 1, 1, "p", "g", "__::oxmere.StateChange(7)");
  change(7, "oxmere.PluginStateChange", 1, 1, "p", "h", "seven");
  StateChange::preCache();
  StateChange* seven = StateChange::getByScid(7);
  // The reference resolves to the same cached object as a direct lookup of change 7.
  EXPECT_EQ(StateChange::getByScid(6)->getEntity(), seven);
  EXPECT_EQ(seven->getStringValue(), "seven");
  EXPECT_EQ(StateChange::getByScid(3)->getEntity(), Assassin::getByAid(1));
  EXPECT_EQ(StateChange::getByScid(2)->getPluginName(), "p");
  EXPECT_EQ(StateChange::getByScid(1)->getFieldName(), "pseudonym-gain");
}

TEST_F(StateChangeTest, FailedLatestValueQueryLeavesNoLockBehind) {
  // Symptom: a failing latest-value query kept its table locks and temporary table
  // until the end of the run, blocking every other run's writes.
  storeSample();
  sql("ALTER TABLE " + T("_events") + " CHANGE time etime BIGINT");  // the fill now fails
  EXPECT_THROW(StateChange::getFieldValuesAtTime(1000), AssassinSQLException);
  // The insert comes from another connection and waits at most 2 seconds for a lock. It succeeds
  // only if the failed query released its table locks.
  EXPECT_NO_THROW(sqlOutsideProcess("SET SESSION lock_wait_timeout = 2; INSERT INTO " +
                                    T("_statechanges") + " (class) VALUES ('x')"));
  // Creating a temporary table of this name on the same connection checks that the failed query
  // left none behind.
  EXPECT_NO_THROW(sql("CREATE TEMPORARY TABLE " + T("_tmp") + " (x int)"));
}

}  // namespace
}  // namespace oxmere
