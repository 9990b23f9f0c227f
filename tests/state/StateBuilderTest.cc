/*
 * Checks that the three ways of rebuilding assassin states from stored events agree. The full
 * build covers every assassin at a given time, the lightweight build covers only the assassins
 * registered with it, and the incremental build replays the changes in a time window onto an
 * existing map. Events and records are made in memory and count only after
 * DatabaseBackend::commitAll writes them. The cases cover the order of deaths and resurrections,
 * inactive events and events without a time, the inclusive time bound, pseudonym gain and loss, a
 * commit by another run during a build, and how storage failures are reported.
 */
#include "state/StateBuilder.h"

#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "exceptions/StateBuilderException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/AssassinDeactivation.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/PseudonymLoss.h"
#include "records/kinds/Resurrection.h"
#include "state/LightweightStateBuilder.h"
#include "store/DatabaseBackend.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

// Event times are in milliseconds. kHour is 3,600,000, so k1000 is 36,000,000: ten o'clock counted
// from time 0.
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t k0900 = 9 * kHour, k1000 = 10 * kHour, k1100 = 11 * kHour, k1200 = 12 * kHour;

class StateBuilderTest : public testsupport::GameTest {
 protected:
  // Builds read the database, so assassins and events made here count only after commit().
  Assassin* newAssassin(const std::string& name) {
    return testsupport::newAssassin({name, name + "@example.org"});
  }
  // Attaches each given change to the event. An event with active false is counted by the full
  // build only, as the inactive-event test shows.
  Event* newEvent(int64_t time, bool active, const std::vector<StateChange*>& changes) {
    auto* e = new Event();
    e->setEventTime(time);
    e->setActive(active);
    for (StateChange* c : changes) e->addStateChange(c);
    return e;
  }
  void commit() { DatabaseBackend::commitAll(); }

  // The assassin's state at `time` from each builder: full, lightweight, and the
  // incremental one from the start of the game.
  struct Built {
    AssassinState* full;
    AssassinState* light;
    AssassinState* incremental;
  };
  // The incremental build starts from an empty map and replays from time 0 up to time. An assassin
  // it never adds gets a fresh starting state, so every field of Built is set.
  Built build(Assassin* a, int64_t time) {
    Built b{};
    StateMap full = StateBuilder().buildStateAtTime(time);
    b.full = full.at(a);
    LightweightStateBuilder lw(time);
    lw.registerInterest(a);
    b.light = lw.generateState().at(a);
    StateMap incr;
    StateBuilder().reBuildStateAtTime(0, incr, time);
    auto it = incr.find(a);
    b.incremental = it == incr.end() ? new AssassinState(a) : it->second;
    return b;
  }
};

TEST_F(StateBuilderTest, NoEventsGivesStartingStates) {
  Assassin* a = newAssassin("Ann");
  Assassin* b = newAssassin("Bob");
  commit();
  StateMap states = StateBuilder().buildStateAtTime(k1200);
  ASSERT_EQ(states.size(), 2u);
  // Assassin id order, whatever the addresses.
  EXPECT_EQ(states.begin()->first, a->getAid() < b->getAid() ? a : b);
  for (auto& [assassin, state] : states) {
    EXPECT_TRUE(state->isAlive());
    EXPECT_FALSE(state->isActive());
    EXPECT_TRUE(state->getPseudonyms().empty());
  }
  EXPECT_EQ(states.at(a)->getTextProperty("vanilla", "email"), "Ann@example.org");
}

TEST_F(StateBuilderTest, DeathAgainstResurrectionInEveryBuilder) {
  struct Case {
    const char* name;
    int64_t resurrection;  // 0: none
    bool alive;            // every builder
  };
  // The death is at 10:00 and every build is at 12:00. A resurrection at 9:00 comes before the
  // death and is overridden by it; one at 11:00 undoes it.
  const Case cases[] = {
      {"resurrection before the death", k0900, false},
      {"resurrection after the death", k1100, true},
      {"no resurrection", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh assassins each round, so the events of earlier cases, which concern other assassins,
    // do not touch this victim.
    Assassin* killer = newAssassin("K");
    Assassin* victim = newAssassin("V");
    newEvent(k1000, true, {new Death(killer, victim)});
    if (c.resurrection) newEvent(c.resurrection, true, {new Resurrection(victim)});
    commit();
    Built b = build(victim, k1200);
    EXPECT_EQ(b.full->isAlive(), c.alive);
    EXPECT_EQ(b.light->isAlive(), c.alive);
    EXPECT_EQ(b.incremental->isAlive(), c.alive);
    // At 9:00 the death has not happened yet, so even the full build has the victim alive.
    EXPECT_TRUE(build(victim, k0900).full->isAlive());
  }
}

TEST_F(StateBuilderTest, DeathAndResurrectionAtTheSameTime) {
  Assassin* killer = newAssassin("K");
  Assassin* victim = newAssassin("V");
  newEvent(k1000, true, {new Death(killer, victim)});
  newEvent(k1000, true, {new Resurrection(victim)});
  commit();
  // When the two events share a time, only the full build is required to have the resurrection
  // win.
  Built b = build(victim, k1200);
  EXPECT_TRUE(b.full->isAlive());
  // The replaying builders take whichever change their query returned last; the
  // order among equal event times is the database's, so nothing more is fixed.
}

TEST_F(StateBuilderTest, DeathInAnInactiveEventCountsOnlyInTheFullBuild) {
  Assassin* killer = newAssassin("K");
  Assassin* victim = newAssassin("V");
  newEvent(k1000, false, {new Death(killer, victim)});
  commit();
  Built b = build(victim, k1200);
  // Only the full build counts the inactive death; the lightweight and incremental builds leave it
  // out.
  EXPECT_FALSE(b.full->isAlive());
  EXPECT_TRUE(b.light->isAlive());
  EXPECT_TRUE(b.incremental->isAlive());
}

TEST_F(StateBuilderTest, AnEventStoredWithoutATimeCountsInNoBuild) {
  // The replaying builds ask for "time <= T", which a missing time never meets;
  // the full build, working from one read of the tables, once took it for time 0
  // and so had the victim dead where the others had it alive.
  Assassin* killer = newAssassin("K");
  Assassin* victim = newAssassin("V");
  Event* death = newEvent(k1000, true, {new Death(killer, victim)});
  commit();
  // Clears the stored time directly in the table, behind the record objects.
  testsupport::sql("UPDATE " + testsupport::T("_events") +
                   " SET time = NULL WHERE eid = " + std::to_string(death->getEid()));
  Built b = build(victim, k1200);
  EXPECT_TRUE(b.full->isAlive());
  EXPECT_TRUE(b.light->isAlive());
  EXPECT_TRUE(b.incremental->isAlive());
}

TEST_F(StateBuilderTest, TimeBoundIsIncludedAndLatestValueWins) {
  Assassin* a = newAssassin("Ann");
  newEvent(k0900, true, {new AssassinActivation(a)});
  newEvent(k1000, true, {new AssassinDeactivation(a)});
  newEvent(k1000, true, {new PluginStateChange(a, std::string("chocolate"), "deadline", "10")});
  newEvent(k1200, true, {new PluginStateChange(a, std::string("chocolate"), "deadline", "12")});
  commit();
  // Half past nine lies after the activation and before both 10:00 events, so Ann is active and
  // has no deadline yet.
  const int64_t halfPastNine = k0900 + kHour / 2;
  struct Case {
    int64_t time;
    bool active;
    std::optional<std::string> deadline;
  };
  // At exactly 10:00 the deactivation and the first deadline already count, because the bound is
  // inclusive. At 11:00 nothing new happens, and at 12:00 the later deadline replaces the earlier
  // one.
  const Case cases[] = {{halfPastNine, true, std::nullopt},
                        {k1000, false, "10"},
                        {k1100, false, "10"},
                        {k1200, false, "12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Built b = build(a, c.time);
    // All three builders must give the same answer for each time.
    for (AssassinState* s : {b.full, b.light, b.incremental}) {
      EXPECT_EQ(s->isActive(), c.active);
      EXPECT_EQ(s->getTextProperty("chocolate", "deadline"), c.deadline);
    }
  }
}

TEST_F(StateBuilderTest, PseudonymGainedThenLost) {
  Assassin* a = newAssassin("Ann");
  auto* red = new Pseudonym();
  red->setValue("Red");
  red->setAssassin(a);
  auto* blue = new Pseudonym();
  blue->setValue("Blue");
  blue->setAssassin(a);
  // Red is gained at 9:00, Blue at 9:30 and Blue is lost at 11:00. At 10:00 both are held in gain
  // order; at 12:00 only Red remains.
  newEvent(k0900, true, {new PseudonymGain(a, red)});
  newEvent(k0900 + kHour / 2, true, {new PseudonymGain(a, blue)});
  newEvent(k1100, true, {new PseudonymLoss(a, blue)});
  commit();
  Built at10 = build(a, k1000);
  EXPECT_EQ(at10.full->getPseudonymFormattedString(), "Red AKA Blue");
  Built at12 = build(a, k1200);
  for (AssassinState* s : {at12.full, at12.light, at12.incremental}) {
    EXPECT_EQ(s->getTextProperty("vanilla", "pseudonym"), "Red");
    // As with a single state, the raw pseudonym entry keeps "Blue" while the formatted text is
    // "Red".
    EXPECT_EQ(std::get<std::string>(s->getState("vanilla")->at("pseudonym")), "Blue");
    // No build files the bookkeeping fields as properties.
    EXPECT_FALSE(s->getState("vanilla")->count("pseudonym-gain"));
    EXPECT_FALSE(s->getState("vanilla")->count("pseudonym-loss"));
  }
}

TEST_F(StateBuilderTest, IncrementalBuildWindows) {
  Assassin* a = newAssassin("Ann");
  Assassin* b = newAssassin("Bob");
  newEvent(k1000, true, {new AssassinActivation(a)});
  newEvent(k1100, true, {new AssassinActivation(b)});
  commit();

  StateMap states = StateBuilder().buildStateAtTime(k0900);
  // The window takes changes after T1 up to and including T2. From 9:00 to 10:00 it takes Ann's
  // 10:00 activation, while 10:00 to 10:00 takes nothing.
  StateBuilder().reBuildStateAtTime(k1000, states, k1000);  // T1 = T2: nothing
  EXPECT_FALSE(states.at(a)->isActive());
  StateBuilder().reBuildStateAtTime(k0900, states, k1000);
  EXPECT_TRUE(states.at(a)->isActive());
  EXPECT_FALSE(states.at(b)->isActive());

  // An assassin the map lacks gets a starting state with the change applied.
  StateMap partial;
  partial[a] = new AssassinState(a);
  // The map is filled in place and returned by reference. Bob, missing from it, is added with his
  // 11:00 activation, while Ann's 10:00 activation falls on the excluded start of the window.
  StateMap& same = StateBuilder().reBuildStateAtTime(k1000, partial, k1200);
  EXPECT_EQ(&same, &partial);
  ASSERT_EQ(partial.count(b), 1u);
  EXPECT_TRUE(partial.at(b)->isActive());
  EXPECT_EQ(partial.at(b)->getTextProperty("vanilla", "name"), "Bob");
  EXPECT_FALSE(partial.at(a)->isActive());  // its change lies before the window
}

TEST_F(StateBuilderTest, LightweightBuildOfRepeatedAndChangelessAssassins) {
  Assassin* a = newAssassin("Ann");
  Assassin* b = newAssassin("Bob");
  newEvent(k1000, true, {new AssassinActivation(a)});
  commit();
  LightweightStateBuilder lw(k1200);
  lw.registerInterest(a);
  lw.registerInterest(b);
  lw.registerInterest(a);
  // getInvolved keeps each registration, duplicates included. The generated map has one state per
  // assassin, and Bob's, with no changes, is a starting state.
  EXPECT_EQ(lw.getInvolved().size(), 3u);
  StateMap states = lw.generateState();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states.at(a)->isActive());
  EXPECT_FALSE(states.at(b)->isActive());
}

TEST_F(StateBuilderTest, BuildSeesAnotherRunsCommitWholeOrNotAtAll) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  newEvent(k0900, true, {new AssassinActivation(ann), new AssassinActivation(bob)});
  commit();
  // Another run commits, in one transaction, a new assassin Cat with its
  // activation, Ann's death and a property of Bob's: while this build is past
  // reading the assassins and before it reads the changes.
  const std::string p = DatabaseBackend::getPrefix().value_or("");
  const std::string aid = std::to_string(ann->getAid()), bid = std::to_string(bob->getAid());
  // The hook runs inside the build, between reading the assassins and reading the changes, and
  // commits the new rows from outside this process as another run would.
  StateBuilder::midBuildForTests = [&] {
    testsupport::sqlOutsideProcess(
        "START TRANSACTION; INSERT INTO " + p + "_players (name) VALUES ('Cat'); INSERT INTO " + p +
        "_assassins (pid) VALUES (LAST_INSERT_ID()); SET @cat = LAST_INSERT_ID(); " +
        "INSERT INTO " + p + "_events (headline, time, modified, active, visible) VALUES ('', " +
        std::to_string(k1000) + ", 0, 1, 0); SET @e = LAST_INSERT_ID(); INSERT INTO " + p +
        "_statechanges (class, event, assassin, pluginName, field, processed, value) VALUES "
        "('oxmere.Death', @e, " +
        aid + ", 'vanilla', 'killed-by', 0, '__::oxmere.Assassin(" + bid +
        ")'), ('oxmere.AssassinActivation', @e, @cat, 'vanilla', 'active', 0, 'true'), "
        "('oxmere.PluginStateChange', @e, " +
        bid + ", 'p', 'f', 0, 'v'); COMMIT;");
  };
  StateMap during = StateBuilder().buildStateAtTime(k1200);
  // Cleared right away so that later builds run without the hook.
  StateBuilder::midBuildForTests = nullptr;
  // The assassins were read before the commit, so nothing of it may show.
  EXPECT_EQ(during.size(), 2u);
  // Neither Ann's death nor Bob's property shows, so the changes were read as of the same moment
  // as the assassins.
  EXPECT_TRUE(during.at(ann)->isAlive());
  EXPECT_EQ(during.at(bob)->getTextProperty("p", "f"), std::nullopt);

  StateMap after = StateBuilder().buildStateAtTime(k1200);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_FALSE(after.at(ann)->isAlive());
  EXPECT_EQ(after.at(bob)->getTextProperty("p", "f"), "v");
  // Cat has the highest aid, so it is the last entry in the id-ordered map.
  EXPECT_TRUE(std::prev(after.end())->second->isActive());  // Cat, the newest id
}

TEST_F(StateBuilderTest, BuildCountsWhatIsStoredNotWhatIsOnlyInMemory) {
  Assassin* ann = newAssassin("Ann");
  auto* old = new PluginStateChange(ann, std::string("p"), "f", "stored");
  Event* first = newEvent(k0900, true, {old});
  commit();
  // Unwritten: the stored change detached, a later one attached to a new event,
  // and the first event moved past the acting time.
  first->removeStateChange(old);
  newEvent(k1000, true, {new PluginStateChange(ann, std::string("p"), "f", "unwritten")});
  first->setEventTime(k1200 + kHour);
  EXPECT_EQ(StateBuilder().buildStateAtTime(k1200).at(ann)->getTextProperty("p", "f"), "stored");

  // After the commit, the first event lies at 13:00 without its change, and the 10:00 event holds
  // "unwritten".
  commit();
  EXPECT_EQ(StateBuilder().buildStateAtTime(k1200).at(ann)->getTextProperty("p", "f"), "unwritten");
  // Building inside a transaction is refused rather than committing it early.
  EXPECT_THROW(DatabaseBackend::transaction([] { StateBuilder().buildStateAtTime(k1200); }),
               StateBuilderException);
}

TEST_F(StateBuilderTest, FailedBuildSaysWhatFailed) {
  // Symptom: a failed build reported StateBuilderException with the message "null".
  Assassin* ann = newAssassin("Ann");
  commit();
  const std::string table = testsupport::T("_statechanges");
  // Hiding the changes table makes every builder fail on its read.
  testsupport::sql("RENAME TABLE " + table + " TO " + table + "_gone");
  LightweightStateBuilder lw(k1000);
  lw.registerInterest(ann);
  StateMap states;
  // Each builder in turn must throw StateBuilderException with a message, and that message must
  // carry the database's error naming the missing table.
  const std::pair<const char*, std::function<void()>> builds[] = {
      {"full", [] { StateBuilder().buildStateAtTime(k1000); }},
      {"incremental", [&states] { StateBuilder().reBuildStateAtTime(0, states, k1000); }},
      {"lightweight", [&lw] { lw.generateState(); }},
  };
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    try {
      build();
      ADD_FAILURE() << "built";
    } catch (const StateBuilderException& e) {
      ASSERT_TRUE(e.getMessage().has_value());
      EXPECT_NE(e.getMessage()->find(table + "' doesn't exist"), std::string::npos)
          << *e.getMessage();
    }
  }
  // The table is restored before the write below so that the final commit can succeed.
  testsupport::sql("RENAME TABLE " + table + "_gone TO " + table);
  // The failed build's read-only snapshot is over: writing works again.
  newAssassin("Bob");
  EXPECT_NO_THROW(commit());
}

// Without a game fixture no database is set up, and each builder turns the resulting storage
// failure into a StateBuilderException.
TEST(StateBuilderNoDatabase, StorageFailuresBecomeStateBuilderExceptions) {
  EXPECT_THROW(StateBuilder().buildStateAtTime(k1000), StateBuilderException);
  StateMap states;
  EXPECT_THROW(StateBuilder().reBuildStateAtTime(0, states, k1000), StateBuilderException);
  LightweightStateBuilder lw(k1000);
  lw.registerInterest(Assassin::getByAid(1));
  EXPECT_THROW(lw.generateState(), StateBuilderException);
}

}  // namespace
}  // namespace oxmere
