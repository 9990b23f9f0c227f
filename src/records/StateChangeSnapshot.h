// Every stored state change with its event's time, as one read of the two tables
// found them (StateChange::getAllStored), and StateChange's queries answered over
// that read instead of by the server: each gives what the query of its name gave
// at the moment of the read, in the same order. One read then serves a whole run
// (the full state build, the targets replay and the mail markers of generate-mail),
// every part of it seeing the same moment. Which rows exist, their events' times and
// their processed flags are the tables'; the changes are the cached objects. It goes
// stale once this run writes changes or events: read again after a commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace oxmere {

class StateChange;

class StateChangeSnapshot {
 public:
  struct Row {
    StateChange* change;
    int64_t time;  // of its event
  };

  // Every change whose event row exists and has a time, in id order.
  const std::vector<Row>& getRows() const { return rows; }

  // As StateChange's queries: the changes of events up to `time` in event-time
  // order, changes of one time in id order.
  std::vector<StateChange*> getProcessedAtTime(bool processed, int64_t time) const;
  // The server compares names without regard to ASCII case or trailing blanks,
  // and so does this (it does not share the server's folding of accented letters).
  std::vector<StateChange*> getByFieldAtTime(const std::string& field, int64_t time) const;
  // The gains and losses of pseudonyms. Defined with the kinds, in
  // records/kinds/StateChangeKinds.cc.
  std::vector<StateChange*> getPseudonymsAtTime(int64_t time) const;
  // The latest values up to `time` with their times: per (assassin, plugin,
  // field), or of the one (plugin, field) when both are given; when several
  // share the latest time, all of them in id order. Groups come in no defined
  // order (the order of their first rows).
  std::vector<Row> latestValues(int64_t time, const std::string* pluginName = nullptr,
                                const std::string* field = nullptr) const;

 private:
  friend class StateChange;  // reads it

  // Those of `keep` up to `time`, in event-time order, ties in id order.
  std::vector<StateChange*> inReplayOrder(int64_t time,
                                          const std::function<bool(const Row&)>& keep) const;

  std::vector<Row> rows;
  // The rows whose processed column holds anything but 0, by id, each with
  // whether it holds 1. This system stores 0 alone, so this is normally empty;
  // a query for 0 or 1 leaves out a row that holds neither (NULL, 2).
  std::vector<std::pair<int, bool>> flagged;
};

}  // namespace oxmere
