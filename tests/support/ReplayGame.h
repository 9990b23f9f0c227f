// A targets game whose replay hangs on the order of changes that share an event
// time, for update-state's ask and answer cycles at the console and on the web.
// Over eight assassins taking part, each given three targets as update-state's
// answers store them, it stores a mutual pair and an assassin given itself as a
// target (an asking call drops both, and the web's asking request stores the
// drops), a death and the resurrection after it in one event, and the same in an
// inactive event. Both resurrected assassins come back with no targets, so every
// update-state proposes targets for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/Assassin.h"
#include "records/Event.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/Resurrection.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace testsupport {

class ReplayGame {
 public:
  // `in` are eight assassins taking part in targeting, in id order. The allocation
  // is stored at `allocated`, the pair and the link to itself an hour later, the
  // deaths at `killed` (`killed` + 1 s for the inactive event).
  ReplayGame(const std::vector<oxmere::Assassin*>& in, int64_t allocated, int64_t killed)
      : in(in), allocated(allocated) {
    auto* allocation = event(allocated, true);
    for (size_t i = 0; i < 8; ++i) {
      for (size_t k = 1; k <= 3; ++k) link(allocation, in[i], "entarget", in[(i + k) % 8]);
      allocation->addStateChange(
          new oxmere::PluginStateChange(in[i], "tuttifrutti", "hasnewtargets", std::string()));
    }
    // in[3] already targets in[4]; the umpire may pick any candidate, the hunter too.
    auto* update = event(allocated + kHour, true);
    link(update, in[4], "detarget", in[7]);
    link(update, in[4], "entarget", in[3]);
    link(update, in[5], "entarget", in[5]);
    auto* kill = event(killed, true);
    kill->addStateChange(new oxmere::Death(in[0], in[1]));
    kill->addStateChange(new oxmere::Resurrection(in[1]));
    auto* inactive = event(killed + 1000, false);
    inactive->addStateChange(new oxmere::Death(in[3], in[2]));
    inactive->addStateChange(new oxmere::Resurrection(in[2]));
    commitRecords();
  }

  // Back in an active event and in an inactive one.
  oxmere::Assassin* backInActive() const { return in[1]; }
  oxmere::Assassin* backInInactive() const { return in[2]; }

  // The ask-and-answer cycles run in blocks, one test entry each: fifty cycles in
  // one entry passed its time limit on a busy machine. A block's test starts with
  // `restateBefore(first)`: its first cycle finds the rows that the cycles before
  // it leave behind.
  static constexpr int kCycles = 50;
  static constexpr int kCyclesPerBlock = 10;
  void restateBefore(int first) {
    for (int cycle = 0; cycle < first; ++cycle) restate(cycle);
  }
  // The block's name in the test's name: "cycles_10_to_19".
  static std::string blockName(const ::testing::TestParamInfo<int>& info) {
    return "cycles_" + std::to_string(info.param) + "_to_" +
           std::to_string(info.param + kCyclesPerBlock - 1);
  }

  // One more stored row before the deaths, stating what the game holds already (as
  // editing an assassin's properties would), so that each cycle reads a table the
  // server sorts anew.
  void restate(int cycle) {
    auto* e = event(allocated + kHour / 2 + cycle, true);
    e->addStateChange(
        new oxmere::PluginStateChange(in[cycle % 8], "tuttifrutti", "in use", "true"));
    commitRecords();
  }

  // What update-state stored since the marks are taken is removed again.
  struct Marks {
    std::string eid, scid;
  };
  static Marks marks() {
    const std::string row = sqlOutsideProcess("SELECT (SELECT MAX(eid) FROM " + T("_events") +
                                              "), (SELECT MAX(scid) FROM " + T("_statechanges") +
                                              ")");
    const size_t tab = row.find('\t');
    return {row.substr(0, tab), row.substr(tab + 1, row.find('\n') - tab - 1)};
  }
  static void takeBack(const Marks& m) {
    sqlOutsideProcess("DELETE FROM " + T("_statechanges") + " WHERE scid > " + m.scid +
                      " OR event > " + m.eid + "; DELETE FROM " + T("_events") + " WHERE eid > " +
                      m.eid);
  }
  // "hunter>target" (assassin ids) of each new link stored since the marks, and
  // the number of new-targets markers beside them.
  static std::vector<std::string> storedLinks(const Marks& m) {
    std::vector<std::string> links;
    const std::string rows =
        sqlOutsideProcess("SELECT assassin, value FROM " + T("_statechanges") +
                          " WHERE field = 'entarget' AND scid > " + m.scid + " ORDER BY scid");
    for (size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string row = rows.substr(at, end - at);
      const size_t tab = row.find('\t');
      links.push_back(row.substr(0, tab) + ">" + aidOf(row.substr(tab + 1)));
    }
    return links;
  }
  static int storedMarkers(const Marks& m) {
    return std::stoi(sqlOutsideProcess("SELECT COUNT(*) FROM " + T("_statechanges") +
                                       " WHERE field = 'hasnewtargets' AND scid > " + m.scid));
  }
  // The id in an assassin's stored reference form.
  static std::string aidOf(const std::string& reference) {
    const size_t open = reference.find('(');
    return reference.substr(open + 1, reference.find(')') - open - 1);
  }

 private:
  static constexpr int64_t kHour = 3600000;

  static oxmere::Event* event(int64_t time, bool active) {
    auto* e = new oxmere::Event();
    e->setEventTime(time);
    e->setActive(active);
    e->setVisible(false);
    return e;
  }
  static void link(oxmere::Event* e, oxmere::Assassin* hunter, const std::string& field,
                   oxmere::Assassin* target) {
    e->addStateChange(new oxmere::PluginStateChange(
        hunter, "tuttifrutti", field, static_cast<oxmere::CanonicalEntity*>(target)));
  }

  std::vector<oxmere::Assassin*> in;
  int64_t allocated;
};

}  // namespace testsupport
