// Events loaded many at once, for listings and whole-game runs: each query's rows
// are filed into the cache that single events use too.
#include <set>
#include <unordered_set>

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

// Streamed: the loop only files new objects and reads nothing else.
std::vector<Event*> Event::listing(const std::string& sql) {
  ResultSet rs = DatabaseBackend::queryStreaming(sql);
  std::vector<Event*> out;
  while (rs.next()) {
    int id = rs.getInt("eid");
    Event* e = events().find(id);
    if (e == nullptr && id != 0) {
      e = new Event(id);
      e->headline = std::string(rs.getView("headline").value_or(""));
      e->eventtime = rs.getLong("time");
      e->modifytime = rs.getLong("modified");
      e->active = rs.getBoolean("active");
      e->visible = rs.getBoolean("visible");
      events().put(id, e);
    }
    if (e) out.push_back(e);
  }
  rs.close();
  return out;
}

std::vector<Event*> Event::getAllEvents() {
  return listing("SELECT * FROM " + records::table(kTable) + " ORDER BY time");
}

std::vector<Event*> Event::getAllEventsWithHeadline() {
  return listing("SELECT * FROM " + records::table(kTable) + " WHERE headline != '' ORDER BY time");
}

std::vector<Event*> Event::getAllEventsWithHeadlineOrderByRecentlyModified() {
  return listing("SELECT * FROM " + records::table(kTable) +
                 " WHERE headline != '' ORDER BY modified DESC");
}

std::vector<Event*> Event::getEventsInTime(int64_t from, int64_t to) {
  return listing("SELECT * FROM " + records::table(kTable) + " WHERE time >= " +
                 records::quoted(from) + " AND time <= " + records::quoted(to) + " ORDER BY time");
}

void Event::preCacheParticipants() {
  fillParticipants(events().all(),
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
                 ") ORDER BY time");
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
  // Those to fill get their (empty) maps first, so rows go straight into them.
  std::unordered_set<Event*> fresh;
  fresh.reserve(candidates.size());
  for (Event* e : candidates) {
    if (e == nullptr || e->participants || e->participantPseudonyms || e->dirty() || e->eid == 0)
      continue;
    e->participants.emplace();
    e->participantPseudonyms.emplace();
    fresh.insert(e);
  }
  try {
    std::vector<std::array<int, 4>> rows;
    ResultSet rs = DatabaseBackend::query(sql);
    while (rs.next()) {
      Event* e = events().find(rs.getInt("eid"));
      if (e == nullptr || !fresh.count(e)) continue;
      rows.push_back({e->eid, rs.getInt("aid"), rs.getInt("psid"), rs.getInt("pindex")});
    }
    rs.close();
    if (beforeFill) beforeFill(rows);
    for (const auto& [eid, aid, psid, n] : rows) {
      Event* e = events().find(eid);
      (*e->participants)[n] = Assassin::getByAid(aid);
      (*e->participantPseudonyms)[n] = Pseudonym::getByPsid(psid);
    }
  } catch (...) {
    // Maps half filled must not pass for read: each event reads its own later.
    for (Event* e : fresh) {
      e->participants.reset();
      e->participantPseudonyms.reset();
    }
    throw;
  }
}

void Event::preCacheSubClasses(int64_t from, int64_t to) {
  // Only lists nobody has read yet are filled: an event already in memory may
  // hold parts added since, and appending the stored ones would double them.
  std::set<Event*> readBefore[3];
  for (Event* e : events().all()) {
    if (e->participants) readBefore[0].insert(e);
    if (e->reports) readBefore[1].insert(e);
    if (e->stateChanges) readBefore[2].insert(e);
  }
  auto fresh = [&](int list, Event* e) { return e != nullptr && !readBefore[list].count(e); };
  const std::string range =
      " WHERE ev.time >= " + records::quoted(from) + " AND ev.time <= " + records::quoted(to);

  Pseudonym::preCache();
  Assassin::getAllAssassins();
  ResultSet rs = DatabaseBackend::query("SELECT aid, evp.eid, psid, pindex FROM " +
                                        records::table(kParticipants) + " evp NATURAL JOIN " +
                                        records::table(kTable) + " ev" + range);
  while (rs.next()) {
    Event* e = getByID(rs.getInt("eid"));
    if (!fresh(0, e)) continue;
    if (!e->participants) e->participants.emplace();
    if (!e->participantPseudonyms) e->participantPseudonyms.emplace();
    int n = rs.getInt("pindex");
    (*e->participants)[n] = Assassin::getByAid(rs.getInt("aid"));
    (*e->participantPseudonyms)[n] = Pseudonym::getByPsid(rs.getInt("psid"));
  }
  rs.close();

  Report::preCache();
  rs = DatabaseBackend::query("SELECT rid, event FROM " + records::table("_reports") +
                              " re INNER JOIN " + records::table(kTable) +
                              " ev ON re.event=ev.eid" + range);
  while (rs.next()) {
    Event* e = getByID(rs.getInt("event"));
    if (!fresh(1, e)) continue;
    if (!e->reports) e->reports.emplace();
    if (Report* r = Report::getByRid(rs.getInt("rid"))) e->reports->push_back(r);
  }
  rs.close();

  StateChange::preCache();
  rs = DatabaseBackend::query("SELECT scid, event FROM " + records::table("_statechanges") +
                              " sc INNER JOIN " + records::table(kTable) +
                              " ev ON ev.eid=sc.event" + range);
  while (rs.next()) {
    Event* e = getByID(rs.getInt("event"));
    if (!fresh(2, e)) continue;
    if (!e->stateChanges) e->stateChanges.emplace();
    if (StateChange* sc = StateChange::getByScid(rs.getInt("scid"))) e->stateChanges->push_back(sc);
  }
  rs.close();

  // An event of the range without rows in a table has an empty list, not an
  // unread one: otherwise every such event costs a query of its own later.
  for (Event* e : events().all()) {
    if (e->eventtime == 0 || e->eventtime < from || e->eventtime > to) continue;
    if (fresh(0, e) && !e->participants) e->participants.emplace();
    if (fresh(0, e) && !e->participantPseudonyms) e->participantPseudonyms.emplace();
    if (fresh(1, e) && !e->reports) e->reports.emplace();
    if (fresh(2, e) && !e->stateChanges) e->stateChanges.emplace();
  }
}

}  // namespace oxmere
