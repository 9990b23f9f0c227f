#include "records/Pseudonym.h"

#include "base/Tools.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/Assassin.h"
#include "store/ColumnWidths.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

RecordCache<Pseudonym>& pseudonyms() {
  static RecordCache<Pseudonym>* cache = new RecordCache<Pseudonym>();
  return *cache;
}

bool preCacheState = false;
const char* const kTable = "_pseudonyms";

// The columns of the pseudonyms row, as ChangedColumns numbers them.
enum Column : unsigned { kText, kAssassin };

}  // namespace

Pseudonym::Pseudonym() : pseud(std::string()), assassin(nullptr) { pseudonyms().addNew(this); }

Pseudonym::Pseudonym(int id) : psid(id) {}

Pseudonym* Pseudonym::getByPsid(int id) {
  return pseudonyms().lookup(id, [](int i) { return new Pseudonym(i); });
}

Pseudonym* Pseudonym::getByID(int id) { return getByPsid(id); }

std::string Pseudonym::getValue() { return valueText(); }

const std::string& Pseudonym::valueText() {
  if (!pseud) readDetails();
  static const std::string kNone;
  return pseud ? *pseud : kNone;
}

Assassin* Pseudonym::getAssassin() {
  if (!assassin) readDetails();
  return assassin.value_or(nullptr);
}

void Pseudonym::setValue(const std::string& value) {
  if (psid != 0 && pseud == value) return;
  setDirty();
  pseud = value;
  changed.mark(kText);
}

void Pseudonym::setAssassin(Assassin* a) {
  if (psid != 0 && assassin == a) return;
  setDirty();
  assassin = a;
  changed.mark(kAssassin);
}

void Pseudonym::readDetails() {
  if (dirty()) throw ObjectModifiedException();
  if (psid == 0) throw NoDatabaseAssociativityException();
  ResultSet rs =
      DatabaseBackend::query("SELECT assassin, pseudonym FROM " + records::table(kTable) +
                             " WHERE psid = " + records::quoted(psid));
  if (!rs.next()) throw AssassinSQLException();
  pseud = rs.getString("pseudonym");
  assassin = Assassin::getByAid(rs.getInt("assassin"));
  rs.close();
}

void Pseudonym::writeDetails() {
  if (!dirty()) return;
  // Refused before any statement (see ColumnWidths); a name stored before the cap
  // and not changed now is left as it is.
  if (pseud && (psid == 0 || changed.has(kText))) {
    widths::require("Pseudonym", *pseud, widths::kPseudonym);
    widths::requireText("Pseudonym", *pseud);
  }
  clean();
  const ChangedColumns set = changed;
  changed.clear();
  Assassin* a = assassin.value_or(nullptr);
  std::string text = Tools::escape(pseud.value_or(""));
  if (psid == 0) {
    if (a != nullptr) {
      a->writeDetails();
      DatabaseBackend::execute("INSERT INTO " + records::table(kTable) +
                               " (pseudonym, assassin) VALUES ('" + text + "', " +
                               records::quoted(a->getAid()) + ")");
    } else {
      DatabaseBackend::execute("INSERT INTO " + records::table(kTable) + " (pseudonym) VALUES ('" +
                               text + "')");
    }
    psid = records::newId(kTable);
    pseudonyms().assigned(this, psid);
    return;
  }
  // A stub whose text was neither read nor set has nothing to say about its row.
  if (!pseud) return;
  // Only what this run set: the other column may have changed since it was read.
  std::string sql = "UPDATE " + records::table(kTable) + " SET psid = " + records::quoted(psid);
  if (set.has(kText)) sql += ", pseudonym = '" + text + "'";
  if (set.has(kAssassin) && a != nullptr) {
    a->writeDetails();
    sql += ", assassin = " + records::quoted(a->getAid());
  }
  DatabaseBackend::execute(sql + " WHERE psid = " + records::quoted(psid));
}

void Pseudonym::loadRows(std::vector<Pseudonym*>* out, const std::string& where) {
  try {
    // Streamed and read by position: the loop only files new objects, and a
    // picker loads every pseudonym of the game.
    ResultSet rs = DatabaseBackend::queryStreaming("SELECT psid, assassin, pseudonym FROM " +
                                                   records::table(kTable) + where);
    while (rs.next()) {
      int id = rs.getInt(1);
      Pseudonym* p = pseudonyms().find(id);
      if (p == nullptr && id != 0) {
        p = new Pseudonym(id);
        p->assassin = Assassin::getByAid(rs.getInt(2));
        if (std::optional<std::string_view> text = rs.getView(3)) p->pseud = std::string(*text);
        pseudonyms().put(id, p);
      }
      if (p && out) out->push_back(p);
    }
    rs.close();
  } catch (const std::exception&) {
    throw AssassinSQLException();
  }
}

void Pseudonym::preCache() {
  if (preCacheState) return;
  preCacheState = true;  // before the query: a failed load is not retried
  loadRows(nullptr);
}

void Pseudonym::preCache(const std::vector<int>& psids) {
  if (!psids.empty()) loadRows(nullptr, " WHERE psid IN " + records::quotedList(psids));
}

std::vector<Pseudonym*> Pseudonym::getAllPseudonyms() {
  preCacheState = true;
  std::vector<Pseudonym*> out;
  loadRows(&out);
  return out;
}

int Pseudonym::storedWithText(const std::vector<int>& psids, const std::string& text) {
  if (psids.empty()) return 0;
  // BINARY: the column's collation would take "Owl" and "owl " for the same text.
  ResultSet rs = DatabaseBackend::query(
      "SELECT MIN(psid) FROM " + records::table(kTable) + " WHERE psid IN " +
      records::quotedList(psids) + " AND BINARY pseudonym = BINARY '" + Tools::escape(text) + "'");
  return rs.next() ? rs.getInt(1) : 0;
}

void Pseudonym::commitAll() { pseudonyms().commitAll(); }

void Pseudonym::deletePseudonym(Pseudonym* pseudonym) {
  if (pseudonym == nullptr) return;
  pseudonyms().remove(pseudonym, pseudonym->psid, kTable, "psid");
}

}  // namespace oxmere
