// Events loaded many at once, for listings and whole-game runs: each query's rows
// are filed into the cache that single events use too.
#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "records/Assassin.h"
#include "records/Event.h"
#include "records/EventRows.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"
#include "store/DatabaseBackend.h"

namespace oxmere {

using eventrows::events;
using eventrows::kParticipants;
using eventrows::kTable;

namespace {

// Events of one time in the order they were made: the server's sort is not stable,
// and the news run replays events in this order.
const char* const kInTimeOrder = " ORDER BY time, eid";

}  // namespace

// Streamed: the loop only files new objects and reads nothing else.
std::vector<Event*> Event::listing(const std::string& sql) {
  ResultSet rs = DatabaseBackend::queryStreaming(sql);
  std::vector<Event*> out;
  // Columns found once, then read by position: the rows are often the whole table.
  int eid = 0, headline = 0, time = 0, modified = 0, active = 0, visible = 0;
  while (rs.next()) {
    if (eid == 0) {
      eid = rs.findColumn("eid");
      headline = rs.findColumn("headline");
      time = rs.findColumn("time");
      modified = rs.findColumn("modified");
      active = rs.findColumn("active");
      visible = rs.findColumn("visible");
    }
    int id = rs.getInt(eid);
    Event* e = events().find(id);
    if (e == nullptr && id != 0) {
      e = new Event(id);
      e->headline = std::string(rs.getView(headline).value_or(""));
      e->headlineRead = true;
      e->eventtime = rs.getLong(time);
      e->modifytime = rs.getLong(modified);
      e->active = rs.getBoolean(active);
      e->visible = rs.getBoolean(visible);
      events().put(id, e);
    }
    if (e) out.push_back(e);
  }
  rs.close();
  return out;
}

std::vector<Event*> Event::getAllEvents() {
  return listing("SELECT * FROM " + records::table(kTable) + kInTimeOrder);
}

std::vector<Event*> Event::getAllEventsWithHeadline() {
  // Only what a picker shows of each row, in the order the server keeps them: its
  // sort of every event came before the first row was sent, so the program waited
  // for it; here the rows are sorted as they arrive, in the same order (time, NULL
  // first, then id). The rest of a row is read when something asks for it.
  ResultSet rs = DatabaseBackend::queryStreaming("SELECT eid, headline, time FROM " +
                                                 records::table(kTable) + " WHERE headline != ''");
  using Key = std::tuple<bool, int64_t, int>;  // time given, time, id
  std::vector<Event*> out;
  // The rows whose event does not carry the row's time (one read before, or a NULL
  // time, which the event holds as 0), by their place in `out`: needed only to
  // sort, which events made in the order they happen seldom need.
  std::vector<std::pair<size_t, Key>> apart;
  bool sorted = true;
  Key last{};
  while (rs.next()) {
    const int id = rs.getInt(1);
    if (id == 0) continue;
    const std::optional<std::string_view> timeCell = rs.getView(3);
    const Key key{timeCell.has_value(), rs.getLong(3), id};
    Event* e = events().find(id);
    if (e == nullptr) {
      e = new Event(id);
      e->headline = std::string(rs.getView(2).value_or(""));
      e->headlineRead = true;
      e->eventtime = std::get<1>(key);
      events().put(id, e);
      if (!timeCell) apart.emplace_back(out.size(), key);
    } else {
      apart.emplace_back(out.size(), key);
    }
    if (!out.empty() && key < last) sorted = false;
    last = key;
    out.push_back(e);
  }
  rs.close();
  if (sorted) return out;
  std::vector<std::pair<Key, Event*>> rows;
  rows.reserve(out.size());
  auto odd = apart.begin();
  for (size_t i = 0; i < out.size(); ++i) {
    if (odd != apart.end() && odd->first == i) {
      rows.emplace_back((odd++)->second, out[i]);
    } else {
      rows.emplace_back(Key{true, out[i]->eventtime, out[i]->eid}, out[i]);
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].second;
  return out;
}

std::vector<Event*> Event::getAllEventsWithHeadlineOrderByRecentlyModified() {
  return listing("SELECT * FROM " + records::table(kTable) +
                 " WHERE headline != '' ORDER BY modified DESC, eid DESC");
}

void Event::preCacheReported() {
  // The server finds these events' participants by their index about as fast as
  // it reads the whole table, and sends a fifth of the rows.
  const std::string reported = " WHERE eid IN (SELECT event FROM " + records::table("_reports") + ")";
  std::vector<Event*> listed = listing("SELECT * FROM " + records::table(kTable) + reported);
  // The pseudonyms before the participants, whose stubs they would otherwise keep.
  Pseudonym::preCache();
  fillParticipants(listed,
                   "SELECT eid, aid, psid, pindex FROM " + records::table(kParticipants) + reported,
                   nullptr);
}

std::vector<Event*> Event::getEventsInTime(int64_t from, int64_t to) {
  return listing("SELECT * FROM " + records::table(kTable) + " WHERE time >= " +
                 records::quoted(from) + " AND time <= " + records::quoted(to) + kInTimeOrder);
}

void Event::preCacheParticipants(const std::vector<Event*>& listed) {
  fillParticipants(listed,
                   "SELECT eid, aid, psid, pindex FROM " + records::table(kParticipants), nullptr);
}

std::vector<Event*> Event::getEventsWithHeadlineInvolving(const std::vector<Assassin*>& assassins) {
  std::vector<int> aids;
  for (Assassin* a : assassins)
    if (a != nullptr && a->getAid() != 0) aids.push_back(a->getAid());
  if (aids.empty()) return {};
  return listing("SELECT * FROM " + records::table(kTable) +
                 " WHERE headline != '' AND eid IN (SELECT eid FROM " +
                 records::table(kParticipants) + " WHERE aid IN " + records::quotedList(aids) +
                 ")" + kInTimeOrder);
}

void Event::preCacheListing(const std::vector<Event*>& listed) {
  std::vector<int> eids;
  for (Event* e : listed)
    if (e != nullptr && e->eid != 0) eids.push_back(e->eid);
  if (eids.empty()) return;
  // The rows first, then the pseudonyms and players they name, before the maps
  // make stubs of them that a bulk read would leave unfilled.
  fillParticipants(listed,
                   "SELECT eid, aid, psid, pindex FROM " + records::table(kParticipants) +
                       " WHERE eid IN " + records::quotedList(eids),
                   [](const std::vector<std::array<int, 4>>& rows) {
                     std::vector<int> psids, aids;
                     for (const auto& row : rows) {
                       if (row[2] != 0) psids.push_back(row[2]);
                       aids.push_back(row[1]);
                     }
                     Pseudonym::preCache(psids);
                     Player::preCacheOfAssassins(aids);
                   });
}

void Event::fillParticipants(
    const std::vector<Event*>& candidates, const std::string& sql,
    const std::function<void(const std::vector<std::array<int, 4>>&)>& beforeFill) {
  // As readDetails would fill them: a changed or new event is never read again.
  // Those to fill get their (empty) lists first, so rows go straight into them.
  std::vector<Event*> fresh;
  fresh.reserve(candidates.size());
  int low = INT_MAX, high = INT_MIN;
  for (Event* e : candidates) {
    if (e == nullptr || e->participants || e->dirty() || e->eid == 0) continue;
    e->participants.emplace();
    fresh.push_back(e);
    low = std::min(low, e->eid);
    high = std::max(high, e->eid);
  }
  // Every participant row of the game asks for its event: a slot per id where the
  // ids are dense, as AUTO_INCREMENT makes them, rather than a search through them.
  std::vector<Event*> slots;
  if (!fresh.empty() && int64_t{high} - low < 4 * static_cast<int64_t>(fresh.size()) + 1024) {
    slots.resize(static_cast<size_t>(high - low) + 1);
    for (Event* e : fresh) slots[static_cast<size_t>(e->eid - low)] = e;
  } else {
    std::sort(fresh.begin(), fresh.end(), [](Event* a, Event* b) { return a->eid < b->eid; });
  }
  auto freshEvent = [&](int eid) -> Event* {
    if (!slots.empty()) {
      const int64_t slot = int64_t{eid} - low;
      return slot >= 0 && slot < static_cast<int64_t>(slots.size())
                 ? slots[static_cast<size_t>(slot)]
                 : nullptr;
    }
    auto it = std::lower_bound(fresh.begin(), fresh.end(), eid,
                               [](Event* e, int id) { return e->eid < id; });
    return it != fresh.end() && (*it)->eid == eid ? *it : nullptr;
  };
  try {
    // Streamed, only the rows of events to fill kept: four numbers each rather
    // than the whole result beside the lists made from it. They come in the
    // table's order, by assassin: filed in that order, each row would reach for
    // another event's list in memory, so they are sorted by event first and each
    // list is then made in one go, the events in the order they lie in memory.
    std::vector<std::array<int, 4>> rows;
    rows.reserve(fresh.size() * 3);  // an event names two or three assassins as a rule
    ResultSet rs = DatabaseBackend::queryStreaming(sql);
    while (rs.next()) {
      const int eid = rs.getInt(1);
      if (freshEvent(eid) == nullptr) continue;
      rows.push_back({eid, rs.getInt(2), rs.getInt(3), rs.getInt(4)});
    }
    rs.close();
    if (beforeFill) beforeFill(rows);
    fileParticipantRows(rows, freshEvent);
  } catch (...) {
    // Lists half filled must not pass for read: each event reads its own later.
    for (Event* e : fresh) e->participants.reset();
    throw;
  }
}

namespace {

// Sorts participant rows (eid, aid, psid, pindex) by event, then number, keeping
// rows of the same number in the order they came: the later one holds it, as it
// did when each row was set in turn. Event ids are dense, so the rows are counted
// out by event, then each event's few rows put in number order: a picker sorts
// every participant of the game.
void sortByEventAndNumber(std::vector<std::array<int, 4>>& rows) {
  auto byNumber = [](const auto& a, const auto& b) { return a[3] < b[3]; };
  if (rows.empty()) return;
  const auto [least, most] = std::minmax_element(
      rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  const int64_t low = (*least)[0];
  const uint64_t span = static_cast<uint64_t>(int64_t{(*most)[0]} - low) + 1;
  if (span > 4 * rows.size() + 1024) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a[0] != b[0] ? a[0] < b[0] : a[3] < b[3];
    });
    return;
  }
  std::vector<uint32_t> next(span + 1, 0);
  for (const auto& row : rows) ++next[static_cast<size_t>(row[0] - low) + 1];
  for (size_t k = 1; k <= span; ++k) next[k] += next[k - 1];
  std::vector<std::array<int, 4>> sorted(rows.size());
  for (const auto& row : rows) sorted[next[static_cast<size_t>(row[0] - low)]++] = row;
  for (size_t from = 0; from < sorted.size();) {
    size_t to = from + 1;
    while (to < sorted.size() && sorted[to][0] == sorted[from][0]) ++to;
    if (to - from > 16) {
      std::stable_sort(sorted.begin() + from, sorted.begin() + to, byNumber);
    } else {
      // A handful: moved into place one by one, past greater numbers only.
      for (size_t i = from + 1; i < to; ++i) {
        const std::array<int, 4> row = sorted[i];
        size_t j = i;
        for (; j > from && sorted[j - 1][3] > row[3]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = row;
      }
    }
    from = to;
  }
  rows.swap(sorted);
}

}  // namespace

void Event::fileParticipantRows(std::vector<std::array<int, 4>>& rows,
                                const std::function<Event*(int eid)>& eventOf) {
  sortByEventAndNumber(rows);
  for (size_t from = 0; from < rows.size();) {
    size_t to = from + 1;
    while (to < rows.size() && rows[to][0] == rows[from][0]) ++to;
    if (Event* e = eventOf(rows[from][0])) {
      if (!e->participants) e->participants.emplace();
      std::vector<Participant>& list = *e->participants;
      if (list.empty()) list.reserve(to - from);
      for (size_t i = from; i < to; ++i) {
        const auto& [eid, aid, psid, n] = rows[i];
        if (i + 1 < to && rows[i + 1][3] == n) continue;
        Participant& p = list.empty() || list.back().n < n ? list.emplace_back(Participant{n})
                                                           : e->participantSlot(n);
        p.listed = true;
        p.assassin = Assassin::getByAid(aid);
        p.pseudonym = Pseudonym::getByPsid(psid);
      }
    }
    from = to;
  }
}

void Event::preCacheSubClasses(int64_t from, int64_t to) {
  // Only lists nobody has read yet are filled: an event already in memory may
  // hold parts added since, and appending the stored ones would double them.
  // Sorted addresses rather than hash sets: at the peak of a large game's news run
  // these hold a few hundred thousand entries, a node and a bucket each in a set.
  std::vector<Event*> readBefore[3];
  for (Event* e : events().all()) {
    if (e->participants) readBefore[0].push_back(e);
    if (e->reports) readBefore[1].push_back(e);
    if (e->stateChanges) readBefore[2].push_back(e);
  }
  for (auto& read : readBefore) std::sort(read.begin(), read.end());
  auto fresh = [&](int list, Event* e) {
    return e != nullptr && !std::binary_search(readBefore[list].begin(), readBefore[list].end(), e);
  };
  const std::string range =
      " WHERE ev.time >= " + records::quoted(from) + " AND ev.time <= " + records::quoted(to);
  // Each join is streamed and only its numbers are kept; the records they name are
  // looked up once the result is closed, when a lookup may ask the server itself.
  // (event, record) for each row of `sql`, in the server's order.
  auto pairs = [](const std::string& sql, const std::string& event, const std::string& record) {
    std::vector<std::pair<int, int>> out;
    ResultSet rs = DatabaseBackend::queryStreaming(sql);
    while (rs.next()) out.emplace_back(rs.getInt(event), rs.getInt(record));
    rs.close();
    return out;
  };

  Pseudonym::preCache();
  Assassin::getAllAssassins();
  {
    std::vector<std::array<int, 4>> rows;
    ResultSet rs = DatabaseBackend::queryStreaming(
        "SELECT aid, evp.eid, psid, pindex FROM " + records::table(kParticipants) +
        " evp NATURAL JOIN " + records::table(kTable) + " ev" + range);
    while (rs.next()) rows.push_back({rs.getInt(2), rs.getInt(1), rs.getInt(3), rs.getInt(4)});
    rs.close();
    fileParticipantRows(rows, [&](int eid) {
      Event* e = getByID(eid);
      return fresh(0, e) ? e : nullptr;
    });
  }

  // Each event's list is made at its final size: a large game keeps every event's
  // lists until its pages are written, and lists grown by doubling held a quarter
  // more than they needed. Each list in id order, as an event reads its own: the
  // news run replays an event's changes in list order.
  auto fileLists = [&](std::vector<std::pair<int, int>> rows, int list, auto listOf,
                       auto recordOf) {
    std::sort(rows.begin(), rows.end());
    for (size_t from = 0; from < rows.size();) {
      size_t to = from + 1;
      while (to < rows.size() && rows[to].first == rows[from].first) ++to;
      Event* e = getByID(rows[from].first);
      if (fresh(list, e)) {
        auto& records = listOf(e);
        if (!records) records.emplace();
        records->reserve(records->size() + (to - from));
        for (size_t i = from; i < to; ++i)
          if (auto* record = recordOf(rows[i].second)) records->push_back(record);
      }
      from = to;
    }
  };

  Report::preCache();
  fileLists(
      pairs("SELECT rid, event FROM " + records::table("_reports") + " re INNER JOIN " +
                records::table(kTable) + " ev ON re.event=ev.eid" + range,
            "event", "rid"),
      1, [](Event * e) -> auto& { return e->reports; }, &Report::getByRid);

  StateChange::preCache();
  fileLists(
      pairs("SELECT scid, event FROM " + records::table("_statechanges") + " sc INNER JOIN " +
                records::table(kTable) + " ev ON ev.eid=sc.event" + range,
            "event", "scid"),
      2, [](Event * e) -> auto& { return e->stateChanges; }, &StateChange::getByScid);

  // An event of the range without rows in a table has an empty list, not an
  // unread one: otherwise every such event costs a query of its own later.
  for (Event* e : events().all()) {
    if (e->eventtime == 0 || e->eventtime < from || e->eventtime > to) continue;
    if (fresh(0, e) && !e->participants) e->participants.emplace();
    if (fresh(1, e) && !e->reports) e->reports.emplace();
    if (fresh(2, e) && !e->stateChanges) e->stateChanges.emplace();
  }
}

}  // namespace oxmere
