#include "records/StateChange.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <unordered_map>

#include "base/Intern.h"
#include "base/Tools.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/NonExistentEntityException.h"
#include "exceptions/NotSerialisedEntityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/EventViewer.h"
#include "records/Player.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

RecordCache<StateChange>& changes() {
  static RecordCache<StateChange>* cache = new RecordCache<StateChange>();
  return *cache;
}

bool preCacheState = false;
const char* const kTable = "_statechanges";

std::string sc() { return records::table(kTable); }

// The columns a stored change can still have set, as ChangedColumns numbers them.
enum Column : unsigned { kEvent, kProcessed };
std::string ev() { return records::table("_events"); }

// The columns every loading query selects, and the join with the events.
std::string selectJoined(const char* join = " INNER JOIN ") {
  return "SELECT scid, class, event, assassin, pluginName, field, value FROM " + sc() + join +
         ev() + " ON " + sc() + ".event = " + ev() + ".eid";
}

// Every replay reads changes in this order. Ties of event time need the id: the
// server's sort is not stable, so rows of one event (a death and the resurrection
// after it) came back in an order that changed with every row added elsewhere in
// the table, and two requests over the same game replayed it differently.
std::string inReplayOrder() { return " ORDER BY " + ev() + ".time, " + sc() + ".scid"; }

// For queries whose condition is on the change itself: read the changes in table
// order and find each one's event by its key. Left to itself the server walks
// every event and its changes through the index, several times slower once a
// game has a few hundred thousand changes.
std::string selectChangesFirst() { return selectJoined(" STRAIGHT_JOIN "); }

}  // namespace

// ---- Construction and the table of kinds

StateChange::StateChange(Assassin* assassin, std::string plugin, std::string fieldName, Value v)
    : hasAssassin(true),
      hasValue(true),
      hasEvent(true),
      hasProcessed(true),
      ass(assassin),
      pluginName(intern(plugin)),
      field(intern(fieldName)),
      value(std::move(v)) {
  changes().addNew(this);
}

StateChange::StateChange(int id) : scid(id) {}

StateChange::Value StateChange::parseValue(const std::optional<std::string>& text) {
  std::string t = text.value_or("");
  if (t.rfind("__::", 0) == 0) {
    try {
      if (CanonicalEntity* record = CanonicalEntity::deSerialise(t)) return record;
    } catch (const NotSerialisedEntityException&) {
      // Not a reference after all: plain text.
    }
  }
  return t;
}

StateChange* StateChange::getByScid(int id) {
  if (id == 0) return nullptr;
  if (StateChange* found = changes().find(id)) return found;
  std::optional<std::string> className;
  try {
    ResultSet rs = DatabaseBackend::query("SELECT class FROM " + sc() +
                                          " WHERE scid = " + records::quoted(id));
    if (!rs.next()) throw AssassinSQLException();
    className = rs.getString("class");
    rs.close();
  } catch (const std::exception&) {
    throw AssassinSQLException();
  }
  StateChange* change = revive(className.value_or(""), id);
  if (change == nullptr) {
    throw NonExistentEntityException("No state-change kind named \"" + className.value_or("") +
                                     "\" (state change " + std::to_string(id) + ")");
  }
  changes().put(id, change);
  return change;
}

StateChange* StateChange::getByID(int id) { return getByScid(id); }

// ---- Loading

std::vector<StateChange*> StateChange::loadRows(ResultSet& rs, const RowHook& each) {
  std::vector<StateChange*> out;
  // Stored references are resolved after the last row: resolving one may read the
  // database, which a streamed result forbids until it is finished.
  std::vector<StateChange*> references;
  // By position: a large read has hundreds of thousands of rows, and finding each
  // cell by its name again cost as much as the rest of the loading.
  const int scidAt = rs.findColumn("scid"), classAt = rs.findColumn("class"),
            eventAt = rs.findColumn("event"), assassinAt = rs.findColumn("assassin"),
            pluginAt = rs.findColumn("pluginName"), fieldAt = rs.findColumn("field"),
            valueAt = rs.findColumn("value");
  while (rs.next()) {
    int id = rs.getInt(scidAt);
    StateChange* change = changes().find(id);
    if (change == nullptr) {
      change = revive(rs.getView(classAt).value_or(""), id);
      if (change == nullptr) throw AssassinSQLException();
      changes().put(id, change);
    }
    // A cached change keeps what it holds; one known by its id alone takes the
    // row it would otherwise read on first use.
    if (!change->hasAssassin && !change->dirty()) {
      change->event = Event::getByID(rs.getInt(eventAt));
      change->hasEvent = true;
      change->pluginName = intern(rs.getView(pluginAt).value_or(""));
      change->field = intern(rs.getView(fieldAt).value_or(""));
      change->ass = Assassin::getByAid(rs.getInt(assassinAt));
      change->hasAssassin = true;
      std::string text(rs.getView(valueAt).value_or(""));
      if (text.starts_with("__::")) references.push_back(change);
      change->value = std::move(text);
      change->hasValue = true;
    }
    out.push_back(change);
    if (each) each(rs, change);
  }
  rs.close();
  for (StateChange* change : references) {
    change->value = parseValue(std::get<std::string>(change->value));
  }
  return out;
}

std::vector<StateChange*> StateChange::query(const std::string& sql, bool reportOnStderr,
                                             bool streaming, const RowHook& each) {
  try {
    ResultSet rs = streaming ? DatabaseBackend::queryStreaming(sql) : DatabaseBackend::query(sql);
    return loadRows(rs, each);
  } catch (const std::exception& e) {
    if (reportOnStderr) std::cerr << "State change query failed: " << e.what() << "\n";
    // Keep the statement's error: the state builders pass it on as what failed.
    throw AssassinSQLException(e);
  }
}

void StateChange::preCache() {
  if (preCacheState) return;
  preCacheState = true;
  query("SELECT scid, class, event, assassin, pluginName, field, value FROM " + sc(), false, true);
}

// ---- Queries

std::vector<StateChange*> StateChange::getActiveByAssassin(Assassin* assassin, int64_t time) {
  return query(selectJoined() +
                   " WHERE assassin = " + records::quoted(assassin ? assassin->getAid() : 0) +
                   " AND " + ev() + ".active = '1' AND " + ev() +
                   ".time <= " + records::quoted(time) + inReplayOrder(),
               true);
}

std::vector<StateChange*> StateChange::getActiveBetweenTimes(int64_t after, int64_t upTo) {
  return query(selectJoined() + " WHERE " + ev() + ".time > " + records::quoted(after) + " AND " +
                   ev() + ".time <= " + records::quoted(upTo) + " AND " + ev() +
                   ".active = '1'" + inReplayOrder(),
               true);
}

// Streamed: these may return most of the table (every change up to a time, for
// the targets replay), and a stored result of that size costs more to copy in
// than the rows take to load.
std::vector<StateChange*> StateChange::getByConditionAtTime(const std::string& condition,
                                                            int64_t time) {
  return query(selectChangesFirst() + " WHERE " + condition + " AND " + ev() +
                   ".time <= " + records::quoted(time) + inReplayOrder(),
               true, true);
}

std::vector<StateChange*> StateChange::getByClassAtTime(const std::string& className,
                                                        int64_t time) {
  return getByConditionAtTime("class = '" + Tools::escape(className) + "'", time);
}

std::vector<StateChange*> StateChange::getByClassAndValueAtTime(const std::string& className,
                                                                const std::string& value,
                                                                int64_t time) {
  return getByConditionAtTime("class = '" + Tools::escape(className) + "' AND value = '" +
                                  Tools::escape(value) + "'",
                              time);
}

std::vector<StateChange*> StateChange::getByFieldAtTime(const std::string& fieldName,
                                                        int64_t time) {
  return getByConditionAtTime("field = '" + Tools::escape(fieldName) + "'", time);
}

std::vector<StateChange*> StateChange::getProcessedAtTime(bool isProcessed, int64_t time) {
  return getByConditionAtTime(std::string("processed = '") + (isProcessed ? "1" : "0") + "'", time);
}

std::vector<StateChange*> StateChange::getAll() {
  return query(selectJoined() + inReplayOrder(), true);
}

StateChangeSnapshot StateChange::getAllStored() {
  // Event times by id: ids come from AUTO_INCREMENT, so a vector indexed by id.
  // An event without a time is in no query's "time <= T", so it counts as absent.
  std::vector<int64_t> times;
  std::vector<bool> present;
  try {
    ResultSet rs = DatabaseBackend::queryStreaming("SELECT eid, time FROM " + ev());
    const int eidAt = rs.findColumn("eid"), timeAt = rs.findColumn("time");
    while (rs.next()) {
      int eid = rs.getInt(eidAt);
      std::optional<std::string_view> time = rs.getView(timeAt);
      if (eid <= 0 || !time) continue;
      const auto slot = static_cast<size_t>(eid);
      if (slot >= times.size()) {
        times.resize(slot + 1 + slot / 2, 0);
        present.resize(times.size(), false);
      }
      times[slot] = rs.getLong(timeAt);
      present[slot] = true;
    }
    rs.close();
  } catch (const std::exception& e) {
    throw AssassinSQLException(e);
  }
  preCacheState = true;
  StateChangeSnapshot out;
  // Kept as each row is loaded: the row's own event, not the object's (a change
  // detached in memory is still stored with its event until the commit deletes
  // its row), and its processed column, which no change object holds.
  int eventAt = 0, processedAt = 0;
  query("SELECT scid, class, event, assassin, pluginName, field, value, processed FROM " + sc(),
        false, true, [&](const ResultSet& row, StateChange* change) {
          if (eventAt == 0) {
            eventAt = row.findColumn("event");
            processedAt = row.findColumn("processed");
          }
          const int eid = row.getInt(eventAt);
          const auto slot = static_cast<size_t>(eid);
          if (eid <= 0 || slot >= present.size() || !present[slot]) return;
          out.rows.push_back({change, times[slot]});
          const std::optional<std::string_view> processed = row.getView(processedAt);
          if (processed != "0") out.flagged.emplace_back(change->getScid(), processed == "1");
        });
  // A table scan comes in key order already; sorted to be sure of the tie order.
  auto byId = [](const auto& a, const auto& b) {
    return a.change->getScid() < b.change->getScid();
  };
  if (!std::is_sorted(out.rows.begin(), out.rows.end(), byId))
    std::sort(out.rows.begin(), out.rows.end(), byId);
  std::sort(out.flagged.begin(), out.flagged.end());
  return out;
}

namespace {

std::vector<StateChange*> changesOf(const std::vector<StateChangeSnapshot::Row>& rows) {
  std::vector<StateChange*> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.change);
  return out;
}

}  // namespace

std::vector<StateChange*> StateChange::getEveryonesFieldValueAtTime(const std::string& plugin,
                                                                    const std::string& fieldName,
                                                                    int64_t time) {
  return changesOf(getAllStored().latestValues(time, &plugin, &fieldName));
}

std::vector<StateChange*> StateChange::getFieldValuesAtTime(int64_t time) {
  return changesOf(getAllStored().latestValues(time));
}

// ---- Instance

void StateChange::readDetails() {
  if (dirty()) throw ObjectModifiedException();
  if (scid == 0) throw NoDatabaseAssociativityException();
  try {
    ResultSet rs = DatabaseBackend::query("SELECT event, assassin, pluginName, field, value FROM " +
                                          sc() + " WHERE scid = " + records::quoted(scid));
    if (!rs.next()) throw AssassinSQLException();
    event = Event::getByID(rs.getInt("event"));
    hasEvent = true;
    pluginName = intern(rs.getView("pluginName").value_or(""));
    field = intern(rs.getView("field").value_or(""));
    ass = Assassin::getByAid(rs.getInt("assassin"));
    hasAssassin = true;
    std::optional<std::string> text = rs.getString("value");
    rs.close();
    value = parseValue(text);
    hasValue = true;
  } catch (const std::exception&) {
    throw AssassinSQLException();
  }
  clean();
}

void StateChange::writeDetails() {
  if (!dirty()) return;
  clean();  // first, so a nested write through the event does nothing
  const ChangedColumns set = changed;
  changed.clear();
  Event* e = hasEvent ? event : nullptr;
  if (scid == 0 && e == nullptr) return;
  if (e == nullptr) {
    DatabaseBackend::execute("DELETE FROM " + sc() + " WHERE scid = " + records::quoted(scid));
    return;
  }
  e->writeDetails();
  auto valueText = [this]() {
    if (auto* record = std::get_if<CanonicalEntity*>(&value)) return (*record)->toString();
    return std::get<std::string>(value);
  };
  if (scid == 0) {
    Assassin* a = hasAssassin ? ass : nullptr;
    if (a) a->writeDetails();
    if (auto* record = std::get_if<CanonicalEntity*>(&value)) (*record)->writeDetails();
    DatabaseBackend::execute(
        "INSERT INTO " + sc() +
        " (class, event, assassin, pluginName, field, value, processed) VALUES ('" +
        Tools::escape(getClassName()) + "'," + records::quoted(e->getEid()) + "," +
        records::quoted(a ? a->getAid() : 0) + ",'" +
        Tools::escape(pluginName ? *pluginName : std::string()) + "','" +
        Tools::escape(field ? *field : std::string()) + "','" + Tools::escape(valueText()) + "','" +
        (isProcessed() ? "1" : "0") + "')");
    scid = records::newId(kTable);
    changes().assigned(this, scid);
    return;
  }
  // A stored change's assassin, names and value never change; of the rest, only what
  // this run set is written, as another run may have set the other since.
  std::string sql = "UPDATE " + sc() + " SET ";
  if (set.has(kEvent)) sql += "event = " + records::quoted(e->getEid()) + ", ";
  if (set.has(kProcessed) && hasProcessed)
    sql += std::string("processed = '") + (processed ? "1" : "0") + "', ";
  sql += " scid = " + records::quoted(scid) + " WHERE scid = " + records::quoted(scid);
  DatabaseBackend::execute(sql);
}

void StateChange::commitAll() { changes().commitAll(); }

void StateChange::markProcessed() {
  processed = true;
  hasProcessed = true;
  changed.mark(kProcessed);
  setDirty();
}

Event* StateChange::getEvent() {
  if (!hasEvent && !dirty()) readDetails();
  return hasEvent ? event : nullptr;
}

std::optional<EventViewer> StateChange::getEventViewer() {
  Event* e = getEvent();
  if (e == nullptr) return std::nullopt;
  return EventViewer(e);
}

void StateChange::setEvent(Event* e) {
  event = e;
  hasEvent = true;
  changed.mark(kEvent);
  setDirty();
}

Assassin* StateChange::getAssassin() {
  if (!hasAssassin) readDetails();
  return hasAssassin ? ass : nullptr;
}

AssassinViewer StateChange::getAssassinViewer() { return AssassinViewer(getAssassin()); }

std::string StateChange::getPluginName() {
  if (!pluginName) readDetails();
  return pluginName ? *pluginName : std::string();
}

std::string StateChange::getFieldName() {
  if (!field) readDetails();
  return field ? *field : std::string();
}

const std::string* StateChange::getPluginNamePointer() {
  if (!pluginName) readDetails();
  return pluginName ? pluginName : intern("");
}

const std::string* StateChange::getFieldNamePointer() {
  if (!field) readDetails();
  return field ? field : intern("");
}

StateChange::Value StateChange::getValue() {
  if (!hasValue) readDetails();
  return hasValue ? value : Value(std::string());
}

CanonicalEntity* StateChange::getEntity() {
  Value v = getValue();
  auto* record = std::get_if<CanonicalEntity*>(&v);
  return record ? *record : nullptr;
}

std::shared_ptr<Viewer> StateChange::getEntityViewer() {
  CanonicalEntity* record = getEntity();
  return record ? record->getViewer() : nullptr;
}

std::optional<std::string> StateChange::getStringValue() {
  Value v = getValue();
  if (auto* text = std::get_if<std::string>(&v)) return *text;
  return std::nullopt;
}

std::string StateChange::getPrintable() {
  Assassin* a = getAssassin();
  return "State change, set " + getFieldName() + " for " +
         (a ? a->getPlayerName().value_or("") : "");
}

}  // namespace oxmere
