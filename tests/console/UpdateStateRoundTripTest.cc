// update-state through the console program with the targets and competency
// plugins: the first allocation's questions answered on standard input, the links
// it stores and dump-dot's view of them, then a kill through add-event and the
// reassignment proposed and stored by the next update-state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/Tools.h"
#include "console/RoundTripGame.h"
#include "support/PageSetFaults.h"
#include "support/ReplayGame.h"

namespace oxmere {
namespace {

class UpdateStateRoundTripTest : public RoundTripGame {
 protected:
  // Update events: id, headline, time, active, visible.
  std::string eventsAfter(int eid) {
    return sql("SELECT eid, headline, time, active, visible FROM " + t("_events") +
               " WHERE eid > " + std::to_string(eid) + " ORDER BY eid");
  }
  // Events that carry no state change (update-state must not leave any).
  std::string emptyEvents() {
    return sql("SELECT COUNT(*) FROM " + t("_events") + " e WHERE NOT EXISTS (SELECT 1 FROM " +
               t("_statechanges") + " s WHERE s.event = e.eid)");
  }
};

TEST_F(UpdateStateRoundTripTest, AllocationThenKillThenReassignment) {
  makePlayers();
  std::vector<std::string> everyone;
  for (int id = 1; id <= 8; id++) everyone.push_back(shown(id));

  // First allocation, every proposal accepted by pressing enter.
  auto r = run(kFirstUpdate, {"update-state"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<TargetQuestion> first = targetQuestions(r.out);
  ASSERT_FALSE(first.empty()) << r.out;
  std::string expected = "Is Initial\nAnn 8\nBob 7\nCat 6\nDan 5\nEve 4\nFay 3\nGus 2\nHal 1\n";
  for (const TargetQuestion& q : first) {
    EXPECT_EQ(q.options, everyone) << q.hunter;  // the living in use, by id
    EXPECT_GE(q.def, 0) << q.hunter;
    expected += printed(q);
  }
  // Hal's deadline passed years ago by the wall clock.
  expected += "Make Hal Incompetent? (Y/n)";
  EXPECT_EQ(r.out, expected);

  // One event per plugin that attached something, active and invisible.
  EXPECT_EQ(eventsAfter(8), "9\t\t4076136000000\t1\t0\n10\t\t4076136000000\t1\t0\n");
  EXPECT_EQ(emptyEvents(), "0\n");
  EXPECT_EQ(linkRows(9), answeredRows(first, defaults(first)));
  EXPECT_EQ(changes(10), "oxmere.PluginStateChange\t8\tcompetency\tcompetent\tfalse\n");

  const std::map<int, std::set<int>> graph = targets();
  std::map<int, int> hunters;
  for (int id = 1; id <= 8; id++) {
    SCOPED_TRACE(name(id));
    ASSERT_TRUE(graph.count(id));
    const std::set<int>& set = graph.at(id);
    EXPECT_FALSE(set.empty());
    EXPECT_LE(set.size(), 3u);
    EXPECT_FALSE(set.count(id));
    for (int target : set) {
      hunters[target]++;
      EXPECT_FALSE(graph.at(target).count(id)) << "mutual with " << name(target);
    }
  }
  for (const auto& [target, n] : hunters) EXPECT_LE(n, 3) << name(target);

  r = run(kFirstUpdate, {"dump-dot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dot(graph));

  // The victim: the first whose death leaves someone room for a new target (an
  // assassin short of three targets and one short of three hunters, unlinked).
  auto roomAfter = [&graph](int dead) {
    std::map<int, int> out, in;
    for (const auto& [h, set] : graph)
      for (int t : set)
        if (h != dead && t != dead) out[h]++, in[t]++;
    for (int i = 1; i <= 8; i++)
      for (int p = 1; p <= 8; p++)
        if (i != dead && p != dead && i != p && out[i] < 3 && in[p] < 3 && !graph.at(i).count(p) &&
            !graph.at(p).count(i))
          return true;
    return false;
  };
  int victim = 0, killer = 0;
  for (int v = 1; v <= 8 && !victim; v++)
    for (int h = 1; h <= 8 && !victim; h++)
      if (graph.at(h).count(v) && roomAfter(v)) victim = v, killer = h;
  ASSERT_NE(victim, 0) << "no death frees room for a new target in\n" << dot(graph);
  kill(killer, victim);
  EXPECT_EQ(changes(11), "oxmere.Death\t" + std::to_string(victim) +
                             "\tvanilla\tkilled-by\t__::oxmere.Assassin(" + std::to_string(killer) +
                             ")\n"
                             "oxmere.PluginStateChange\t" +
                             std::to_string(killer) +
                             "\tcompetency\tcompetent\ttrue\n"
                             "oxmere.PluginStateChange\t" +
                             std::to_string(killer) +
                             "\tcompetency\tcompetency\t4076827200000\n"
                             "oxmere.PluginStateChange\t" +
                             std::to_string(victim) +
                             "\tcompetency\tcompetent\ttrue\n"
                             "oxmere.PluginStateChange\t" +
                             std::to_string(victim) + "\tcompetency\tcompetency\t4076827200000\n");
  r = run(kKill, {"dump-dot"});
  EXPECT_EQ(r.out, dot(graph, {victim}));

  // Reassignment: the first proposal answered with the last candidate (the dead
  // victim, who may be picked), the rest accepted.
  std::vector<std::string> candidates;
  for (int id = 1; id <= 8; id++)
    if (id != victim) candidates.push_back(shown(id));
  candidates.push_back(shown(victim));
  r = run(kSecondUpdate, {"update-state"}, "7\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<TargetQuestion> second = targetQuestions(r.out);
  ASSERT_FALSE(second.empty()) << r.out;
  expected.clear();
  std::map<int, int> out, in;
  for (const auto& [h, set] : graph)
    for (int t : set)
      if (h != victim && t != victim) out[h]++, in[t]++;
  for (const TargetQuestion& q : second) {
    SCOPED_TRACE(q.hunter);
    expected += printed(q);
    EXPECT_EQ(q.options, candidates);
    // Only someone left short of targets is offered one, never the dead, and the
    // proposal is a living assassin with room who is not linked to the hunter yet.
    const int h = idOf(q.hunter);
    EXPECT_NE(h, victim);
    ASSERT_GE(q.def, 0);
    ASSERT_LT(q.def, 7);
    const int p = idOf(q.options[q.def].substr(0, 3));
    EXPECT_LT(out[h]++, 3);
    EXPECT_LT(in[p]++, 3) << name(p);
    EXPECT_NE(h, p);
    EXPECT_FALSE(graph.at(h).count(p) || graph.at(p).count(h)) << name(p);
  }
  // No initial allocation any more, and Hal is no longer competent to be asked about.
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(eventsAfter(11), "12\t\t4076308800000\t1\t0\n");
  EXPECT_EQ(emptyEvents(), "0\n");
  std::vector<int> answers = defaults(second);
  answers[0] = 7;
  EXPECT_EQ(linkRows(12), answeredRows(second, answers));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE field = 'detarget'"), "0\n");

  const std::map<int, std::set<int>> after = targets();
  r = run(kSecondUpdate, {"dump-dot"});
  EXPECT_EQ(r.out, dot(after, {victim}));
  for (const auto& [h, set] : after) {
    if (h == victim) continue;
    int living = 0;
    for (int target : set) living += target != victim;
    EXPECT_LE(living, 3) << name(h);
  }
}

// One block of the cycles below a test (ReplayGame::kCyclesPerBlock).
class UpdateStateCyclesTest : public UpdateStateRoundTripTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(UpdateStateCyclesTest, EveryProposalIsStoredInCyclesOverADeathAndResurrectionInOneEvent) {
  // The targets replay took a death and the resurrection of one event in whatever
  // order the server's sort gave, which moved with each row stored: over the same
  // game the victim was in the allocation or out of it from one run to the next.
  makePlayers();
  std::vector<Assassin*> in;
  for (int id = 1; id <= 8; id++) in.push_back(Assassin::getByAid(id));
  const int64_t made = Tools::unFormatTime(kMade);
  testsupport::ReplayGame game(in, made + 3600000, made + 6 * 3600000);
  game.restateBefore(GetParam());
  for (int cycle = GetParam(); cycle < GetParam() + testsupport::ReplayGame::kCyclesPerBlock;
       ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    game.restate(cycle);
    const testsupport::ReplayGame::Marks marks = testsupport::ReplayGame::marks();
    // Every question answered with its default, as pressing enter does.
    const auto r = run(kFirstUpdate, {"update-state"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<TargetQuestion> questions = targetQuestions(r.out);
    ASSERT_FALSE(questions.empty()) << r.out;
    std::vector<std::string> proposed;
    for (const TargetQuestion& q : questions) {
      ASSERT_GE(q.def, 0) << q.hunter;
      const std::string& target = q.options.at(static_cast<size_t>(q.def));
      proposed.push_back(std::to_string(idOf(q.hunter)) + ">" +
                         std::to_string(idOf(target.substr(0, target.find(' ')))));
    }
    EXPECT_EQ(testsupport::ReplayGame::storedLinks(marks), proposed);
    EXPECT_EQ(testsupport::ReplayGame::storedMarkers(marks), static_cast<int>(questions.size()));
    testsupport::ReplayGame::takeBack(marks);
    if (HasFailure()) break;
  }
}
INSTANTIATE_TEST_SUITE_P(Blocks, UpdateStateCyclesTest,
                         ::testing::Range(0, testsupport::ReplayGame::kCycles,
                                          testsupport::ReplayGame::kCyclesPerBlock),
                         testsupport::ReplayGame::blockName);

TEST_F(UpdateStateRoundTripTest, DatabaseLostAfterACommitSaysTheChangesAreStored) {
  // Symptom: with the database lost at the statement after add-event-with-report's
  // commit, the run said "SQL error while doing add-event-with-report", status 1,
  // with the event and its report stored; run again, the umpire had two events.
  // update-state, which stores each round, said the same of the rounds it stored.
  makePlayers();
  std::ofstream(gameDir + "/report.txt") << "Ann waited by the lodge.";
  struct Case {
    std::vector<std::string> words;
    std::string input;
    // Which commit to cut after: the last one, or the first that stored a row.
    bool last;
    int status;
    std::string err;
  };
  const Case cases[] = {
      // Ann kills Bob, the plugins' questions and the confirmation as proposed,
      // and the report (an umpire's comment) from the file.
      {{"add-event-with-report", "-r", gameDir + "/report.txt"},
       "1\n2\n0\n1\n1\n\n\n\n\n2\n1\n0\n",
       true,
       0,
       ""},
      {{"update-state"},
       "",
       false,
       1,
       "vantrel: update-state had stored changes before it failed: they stay stored.\n"
       "Look before you do it again: dump-state lists every assassin with its player's details, "
       "and edit-event and edit-report list the events and reports (0 leaves them).\n"},
  };
  const std::string events = "SELECT COUNT(*) FROM " + t("_events");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const int eventsBefore = std::stoi(sql(events));
    const int lastEvent = std::stoi(sql("SELECT MAX(eid) FROM " + t("_events")));
    std::vector<std::string> argv = {testsupport::builtProgram("vantrel"), "-f", configPath, "-t",
                                     kKill};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    // The statement numbers of a run that goes through, from its log.
    const std::string log = gameDir + "/statements.log";
    std::remove(log.c_str());
    const auto through =
        raw(argv, c.input, testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}}), gameDir);
    ASSERT_EQ(through.status, 0) << through.out << through.err;
    // The commit that stored the first (update-state) or the last row written.
    std::vector<std::string> sent;
    for (const std::string& line : testsupport::linesOf(log))
      if (line.starts_with("sql ")) sent.push_back(line.substr(line.find(' ', 4) + 1));
    const auto writes = [](const std::string& statement) {
      return statement.starts_with("INSERT") || statement.starts_with("UPDATE") ||
             statement.starts_with("DELETE");
    };
    const auto write = c.last ? std::find_if(sent.rbegin(), sent.rend(), writes).base() - 1
                              : std::find_if(sent.begin(), sent.end(), writes);
    const int commit = static_cast<int>(std::find(write, sent.end(), "COMMIT") - sent.begin()) + 1;
    const int statements = static_cast<int>(sent.size());
    ASSERT_LE(commit, statements);
    if (c.last) {
      // Nothing is sent after the commit that stored the report: nothing can fail there.
      EXPECT_EQ(statements, commit);
    }
    // Back to the game as it was, and the same run with the database lost at the
    // statement after that commit.
    const std::string made = std::to_string(lastEvent);
    sql("DELETE FROM " + t("_statechanges") + " WHERE event > " + made);
    sql("DELETE FROM " + t("_reports") + " WHERE event > " + made);
    sql("DELETE FROM " + t("_eventparticipants") + " WHERE eid > " + made);
    sql("DELETE FROM " + t("_events") + " WHERE eid > " + made);
    const auto cut =
        raw(argv, c.input,
            testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(commit + 1)}}),
            gameDir);
    EXPECT_EQ(cut.status, c.status) << cut.out << cut.err;
    if (c.status == 0) {
      EXPECT_EQ(cut.err, "");
      EXPECT_TRUE(cut.out.ends_with("Event added succesfully.\nReport added succesfully.\n"))
          << cut.out;
    } else {
      // After the failure's own lines (here the state rebuilt for the next round).
      EXPECT_TRUE(cut.err.ends_with(c.err)) << cut.err;
    }
    // One event stored, and what it carries.
    EXPECT_EQ(sql(events), std::to_string(eventsBefore + 1) + "\n");
    const std::string event =
        std::to_string(std::stoi(sql("SELECT MAX(eid) FROM " + t("_events"))));
    EXPECT_NE(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE event = " + event), "0\n");
    if (c.last) {
      EXPECT_EQ(sql("SELECT assassin, text FROM " + t("_reports") + " WHERE event = " + event),
                "NULL\tAnn waited by the lodge.\n");
      EXPECT_EQ(sql("SELECT aid, pindex FROM " + t("_eventparticipants") + " WHERE eid = " + event +
                    " ORDER BY pindex"),
                "1\t1\n2\t2\n");
    }
  }
}

}  // namespace
}  // namespace oxmere
