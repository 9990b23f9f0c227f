/*
 * Keeps one Report object per rid in a cache. A stub from getByRid reads its row at most once, on
 * first use. Each setter first does that read, then marks the report dirty and stamps its current
 * event with the clock. writeDetails writes the referenced event, pseudonym and assassin first so
 * their ids can be used. It then inserts a new row or updates only the columns marked since the
 * last write, and deletes the row of a stored report left without an event. loadRows streams rows
 * and files only reports the cache does not hold yet.
 */
#include "records/Report.h"

#include "base/Clock.h"
#include "base/Tools.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "store/ColumnWidths.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

RecordCache<Report>& reports() {
  static RecordCache<Report>* cache = new RecordCache<Report>();
  return *cache;
}

// Set only by preCache, so only that whole-table load is skipped on later calls; getAllReports and
// getReportsBy query every time.
bool preCacheState = false;
const char* const kTable = "_reports";

// The columns of the reports row, as ChangedColumns numbers them.
enum Column : unsigned { kEvent, kAssassin, kPseudonym, kText };

// An unquoted NULL clears the column; for example an assassin with id 7 gives quoted(7), and
// nullptr gives NULL.
std::string idOrNull(const CanonicalEntity* record) {
  return record ? records::quoted(record->getId()) : std::string("NULL");
}

}  // namespace

// A new report has no row to read, so it counts as read from the start and getText gives "" until
// text is set.
Report::Report() : text(std::string()), read(true) { reports().addNew(this); }

Report::Report(int id) : rid(id) {}

Report* Report::getByRid(int id) {
  return reports().lookup(id, [](int i) { return new Report(i); });
}

Report* Report::getByID(int id) { return getByRid(id); }

void Report::ensureRead() {
  if (!read) readDetails();
}

Event* Report::getEvent() {
  ensureRead();
  return event;
}

Assassin* Report::getAssassin() {
  ensureRead();
  return assassin;
}

std::optional<AssassinViewer> Report::getAssassinViewer() {
  ensureRead();
  if (assassin == nullptr) return std::nullopt;
  return AssassinViewer(assassin);
}

Pseudonym* Report::getPseudonym() {
  ensureRead();
  return pseudonym;
}

std::string Report::getText() {
  ensureRead();
  return text.value_or("");
}

void Report::setEvent(Event* e) {
  reread();
  // The comparison needs the stored value, so the row is read first. A new report (rid 0) is
  // marked even for an equal value, so every column set on it is recorded.
  if (rid != 0 && event == e) return;
  // The mark comes before the assignment, so the stamp goes to the event the report is leaving.
  markChanged();
  event = e;
  changed.mark(kEvent);
}

void Report::setAssassin(Assassin* a) {
  reread();
  if (rid != 0 && assassin == a) return;
  markChanged();
  assassin = a;
  changed.mark(kAssassin);
}

void Report::setPseudonym(Pseudonym* p) {
  reread();
  if (rid != 0 && pseudonym == p) return;
  markChanged();
  pseudonym = p;
  changed.mark(kPseudonym);
}

void Report::setText(const std::string& t) {
  reread();
  if (rid != 0 && text == t) return;
  markChanged();
  text = t;
  changed.mark(kText);
}

void Report::setDirty() {
  reread();
  markChanged();
}

void Report::reread() {
  // readDetails sets read before its query, so a missing row throws here once and is not asked for
  // again.
  if (read) return;
  try {
    readDetails();
  } catch (const AssassinSQLException&) {
    // A missing row: the change still applies to the object.
  }
}

void Report::markChanged() {
  CanonicalEntity::setDirty();
  // Stamps the event the report belongs to before the change takes effect.
  if (event != nullptr) event->setModifiedTime(Clock::currentTimeMillis());
}

std::string Report::getPrintable() {
  ensureRead();
  std::string headline = event ? event->getHeadline() : std::string("(no event)");
  if (assassin == nullptr) return "Comment on " + headline;
  return "Report by " + assassin->getPlayerName().value_or("(no player)") + " on " + headline;
}

void Report::readDetails() {
  if (dirty()) throw ObjectModifiedException();
  if (rid == 0) throw NoDatabaseAssociativityException();
  read = true;  // a missing row is not asked for again
  ResultSet rs =
      DatabaseBackend::query("SELECT event, assassin, pseudonym, text FROM " +
                             records::table(kTable) + " WHERE rid = " + records::quoted(rid));
  if (!rs.next()) throw AssassinSQLException();
  assassin = Assassin::getByAid(rs.getInt("assassin"));
  event = Event::getByID(rs.getInt("event"));
  pseudonym = Pseudonym::getByPsid(rs.getInt("pseudonym"));
  text = rs.getString("text");
  rs.close();
}

void Report::writeDetails() {
  if (!dirty()) return;
  // Refused before any statement rather than failing the commit (see ColumnWidths).
  if (text && (rid == 0 || changed.has(kText))) widths::requireText("Report text", *text);
  clean();
  const ChangedColumns set = changed;
  changed.clear();
  // A stored report left without an event is deleted and dropped from the cache. With rid back at
  // 0, a later write would insert it again.
  if (event == nullptr) {
    if (rid == 0) return;  // a new report joins the table only with an event
    DatabaseBackend::execute("DELETE FROM " + records::table(kTable) +
                             " WHERE rid = " + records::quoted(rid));
    reports().dropped(this, rid);
    rid = 0;
    return;
  }
  // Each referenced record is written before its id is taken, so an unsaved one gets its id first.
  event->writeDetails();
  if (pseudonym) pseudonym->writeDetails();
  if (assassin) assassin->writeDetails();
  // After the insert, the update below still runs with the marks copied into set, on the new rid.
  if (rid == 0) {
    std::string columns = "event, text", values = records::quoted(event->getEid()) + ",'" +
                                                  Tools::escape(text.value_or("")) + "'";
    if (pseudonym) {
      columns += ",pseudonym";
      values += "," + records::quoted(pseudonym->getPsid());
    }
    if (assassin) {
      columns += ",assassin";
      values += "," + records::quoted(assassin->getAid());
    }
    DatabaseBackend::execute("INSERT INTO " + records::table(kTable) + " (" + columns +
                             ") VALUES (" + values + ")");
    rid = records::newId(kTable);
    reports().assigned(this, rid);
  }
  // Only what this run set: the rest of the row may have changed since it was read.
  std::string sql = "UPDATE " + records::table(kTable) + " SET ";
  // Each part ends with ", " and the list always closes with " rid = rid". With only the text set,
  // this gives "UPDATE … SET text = 'x',  rid = 12 WHERE rid = 12".
  if (set.has(kText) && text) sql += "text = '" + Tools::escape(*text) + "', ";
  if (set.has(kEvent)) sql += "event = " + records::quoted(event->getEid()) + ", ";
  // None is stored as NULL: leaving the column out would keep the old author or
  // pseudonym while the change was reported done.
  if (set.has(kAssassin)) sql += "assassin = " + idOrNull(assassin) + ", ";
  if (set.has(kPseudonym)) sql += "pseudonym = " + idOrNull(pseudonym) + ", ";
  sql += " rid = " + records::quoted(rid) + " WHERE rid = " + records::quoted(rid);
  DatabaseBackend::execute(sql);
}

void Report::loadRows(std::vector<Report*>* out, const std::string& where) {
  try {
    // Streamed and read by position: the loop only files new objects (the records
    // it names are stubs until asked for), and a picker lists every report.
    ResultSet rs = DatabaseBackend::queryStreaming(
        "SELECT rid, event, assassin, pseudonym, text FROM " + records::table(kTable) + where);
    while (rs.next()) {
      int id = rs.getInt(1);
      Report* r = reports().find(id);
      // A report already cached, read or changed, keeps what it holds and this row is ignored; an
      // id of 0 files nothing.
      if (r == nullptr && id != 0) {
        r = new Report(id);
        r->event = Event::getByID(rs.getInt(2));
        r->assassin = Assassin::getByAid(rs.getInt(3));
        r->pseudonym = Pseudonym::getByPsid(rs.getInt(4));
        if (std::optional<std::string_view> text = rs.getView(5)) r->text = std::string(*text);
        // Every column came from this row, so the report is never read again.
        r->read = true;
        reports().put(id, r);
      }
      if (r && out) out->push_back(r);
    }
    rs.close();
  } catch (const std::exception&) {
    throw AssassinSQLException();
  }
}

void Report::preCache() {
  if (preCacheState) return;
  preCacheState = true;
  loadRows(nullptr);
}

std::vector<Report*> Report::getAllReports() {
  std::vector<Report*> out;
  loadRows(&out);
  return out;
}

std::vector<Report*> Report::getReportsBy(const std::vector<Assassin*>& authors) {
  std::vector<int> aids;
  // Null authors and unsaved ones (aid 0) cannot own rows, so they are skipped. If none remain, no
  // statement runs and the result is empty.
  for (Assassin* a : authors)
    if (a != nullptr && a->getAid() != 0) aids.push_back(a->getAid());
  std::vector<Report*> out;
  if (!aids.empty()) loadRows(&out, " WHERE assassin IN " + records::quotedList(aids));
  return out;
}

void Report::commitAll() { reports().commitAll(); }

}  // namespace oxmere
