#include "records/Event.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <utility>

#include "base/Clock.h"
#include "base/Tools.h"
#include "base/Utf8.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/EventRows.h"
#include "records/EventViewer.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"
#include "store/ColumnWidths.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace eventrows {

RecordCache<Event>& events() {
  static RecordCache<Event>* cache = new RecordCache<Event>();
  return *cache;
}

}  // namespace eventrows

using eventrows::events;
using eventrows::kParticipants;
using eventrows::kTable;

namespace {

// The columns of the events row, as ChangedColumns numbers them.
enum Column : unsigned { kHeadline, kTime, kModified, kActive, kVisible };

std::string flag(std::optional<bool> b) { return b.value_or(false) ? "1" : "0"; }

// Pseudonyms longer than this are cut in listing texts.
constexpr size_t kShortPseudonym = 20;

}  // namespace

Event::Event()
    : visible(false),
      active(false),
      headlineRead(true),
      stateChanges(std::vector<StateChange*>()),
      reports(std::vector<Report*>()),
      participants(std::vector<Participant>()) {
  events().addNew(this);
}

Event::Event(int id) : eid(id) {}

Event* Event::getByID(int id) {
  return events().lookup(id, [](int i) { return new Event(i); });
}

std::shared_ptr<Viewer> Event::getViewer() { return std::make_shared<EventViewer>(this); }

EventViewer Event::getEventViewer() { return EventViewer(this); }

void Event::setDirty() {
  reread();
  markChanged();
}

void Event::reread() {
  // Participants the caller has already read stay as read: a participant setter
  // numbers its change from them, and a re-read that brought in another run's
  // participant would have the change replace that one. The write stores only
  // the difference, so keeping them stale loses no row.
  std::optional<std::vector<Participant>> who;
  who.swap(participants);
  try {
    readDetails(READALL);
  } catch (const AssassinSQLException&) {
    // New or already changed (or its row is gone): nothing to re-read.
  }
  if (who || !participants) participants.swap(who);
}

void Event::markChanged() {
  CanonicalEntity::setDirty();
  modifytime = Clock::currentTimeMillis();
  changed.mark(kModified);
}

void Event::readDetails(int mode) {
  if (dirty()) throw ObjectModifiedException();
  if (eid == 0) throw NoDatabaseAssociativityException();
  const std::string where = " = " + records::quoted(eid);
  if (mode == READALL || mode == READBUILTIN) {
    ResultSet rs = DatabaseBackend::query("SELECT headline, time, modified, active, visible FROM " +
                                          records::table(kTable) + " WHERE eid" + where);
    if (!rs.next()) throw AssassinSQLException();
    headline = rs.getString("headline").value_or("");
    headlineRead = true;
    eventtime = rs.getLong("time");
    modifytime = rs.getLong("modified");
    active = rs.getBoolean("active");
    visible = rs.getBoolean("visible");
    rs.close();
  }
  if (mode == READALL || mode == READREPORTS) {
    ResultSet rs = DatabaseBackend::query("SELECT rid FROM " + records::table("_reports") +
                                          " WHERE event" + where + " ORDER BY rid");
    std::vector<Report*> list;
    while (rs.next()) {
      if (Report* r = Report::getByRid(rs.getInt("rid"))) list.push_back(r);
    }
    rs.close();
    reports = std::move(list);
  }
  if (mode == READALL || mode == READSTATECHANGES) {
    // In id order, like the reports: the news run replays an event's changes in
    // list order.
    ResultSet rs = DatabaseBackend::query("SELECT scid FROM " + records::table("_statechanges") +
                                          " WHERE event" + where + " ORDER BY scid");
    std::vector<StateChange*> list;
    while (rs.next()) {
      if (StateChange* sc = StateChange::getByScid(rs.getInt("scid"))) list.push_back(sc);
    }
    rs.close();
    stateChanges = std::move(list);
  }
  if (mode == READALL || mode == READPARTICIPANTS) {
    ResultSet rs = DatabaseBackend::query("SELECT aid, psid, pindex FROM " +
                                          records::table(kParticipants) + " WHERE eid" + where);
    std::optional<std::vector<Participant>> read;
    read.swap(participants);
    participants.emplace();
    try {
      while (rs.next()) {
        Participant& p = participantSlot(rs.getInt("pindex"));
        p.listed = true;
        p.assassin = Assassin::getByAid(rs.getInt("aid"));
        p.pseudonym = Pseudonym::getByPsid(rs.getInt("psid"));
      }
    } catch (...) {
      participants.swap(read);
      throw;
    }
    rs.close();
    // What the table holds now: nothing of a failed write is still to be stored.
    storedParticipants.reset();
  }
}

void Event::ensureParticipants() {
  if (!participants) readDetails(READPARTICIPANTS);
}

const Event::Participant* Event::findParticipant(int n) const {
  auto it = std::lower_bound(participants->begin(), participants->end(), n,
                             [](const Participant& p, int m) { return p.n < m; });
  return it != participants->end() && it->n == n ? &*it : nullptr;
}

Event::Participant* Event::findParticipant(int n) {
  return const_cast<Participant*>(std::as_const(*this).findParticipant(n));
}

Event::Participant& Event::participantSlot(int n) {
  auto it = std::lower_bound(participants->begin(), participants->end(), n,
                             [](const Participant& p, int m) { return p.n < m; });
  if (it == participants->end() || it->n != n) it = participants->insert(it, Participant{n});
  return *it;
}

void Event::eraseParticipant(int n) {
  if (Participant* p = findParticipant(n))
    participants->erase(participants->begin() + (p - participants->data()));
}

// ---- Built-in fields

int64_t Event::getEventTime() {
  if (eventtime == 0) readDetails(READBUILTIN);
  return eventtime;
}

int64_t Event::getModifiedTime() {
  if (modifytime == 0) readDetails(READBUILTIN);
  return modifytime;
}

std::string Event::getHeadline() {
  if (!headlineRead) readDetails(READBUILTIN);
  return headline;
}

bool Event::isVisible() {
  if (!visible) readDetails(READBUILTIN);
  return visible.value_or(false);
}

bool Event::isActive() {
  if (!active) readDetails(READBUILTIN);
  return active.value_or(false);
}

void Event::setEventTime(int64_t t) {
  reread();
  if (eid != 0 && eventtime == t) return;
  markChanged();
  eventtime = t;
  changed.mark(kTime);
}

void Event::setModifiedTime(int64_t t) {
  reread();
  if (eid != 0 && modifytime == t) return;
  markChanged();
  modifytime = t;
  changed.mark(kModified);
}

void Event::setHeadline(const std::string& h) {
  reread();
  if (eid != 0 && headlineRead && headline == h) return;
  markChanged();
  headline = h;
  headlineRead = true;
  changed.mark(kHeadline);
}

void Event::setVisible(bool b) {
  reread();
  if (eid != 0 && visible == b) return;
  markChanged();
  visible = b;
  changed.mark(kVisible);
}

void Event::setActive(bool b) {
  reread();
  if (eid != 0 && active == b) return;
  markChanged();
  active = b;
  changed.mark(kActive);
}

// ---- Participants

std::map<int, Assassin*> Event::getParticipants() {
  std::map<int, Assassin*> out;
  forEachParticipant([&out](int n, Assassin* a, Pseudonym*) { out.emplace_hint(out.end(), n, a); });
  return out;
}

std::map<int, Pseudonym*> Event::getParticipantPseudonyms() {
  ensureParticipants();
  std::map<int, Pseudonym*> out;
  for (const Participant& p : *participants) out.emplace_hint(out.end(), p.n, p.pseudonym);
  return out;
}

std::map<int, AssassinViewer> Event::getParticipantViewers() {
  std::map<int, AssassinViewer> out;
  forEachParticipant([&out](int n, Assassin* a, Pseudonym*) {
    if (a) out.emplace_hint(out.end(), n, AssassinViewer(a));
  });
  return out;
}

Assassin* Event::getParticipant(int n) {
  ensureParticipants();
  const Participant* p = findParticipant(n);
  return p != nullptr && p->listed ? p->assassin : nullptr;
}

std::optional<AssassinViewer> Event::getParticipantViewer(int n) {
  Assassin* a = getParticipant(n);
  if (a == nullptr) return std::nullopt;
  return AssassinViewer(a);
}

Pseudonym* Event::getParticipantPseudonym(int n) {
  ensureParticipants();
  const Participant* p = findParticipant(n);
  return p == nullptr ? nullptr : p->pseudonym;
}

std::optional<std::string> Event::getParticipantPseudonymViewer(int n) {
  Pseudonym* p = getParticipantPseudonym(n);
  if (p == nullptr) return std::nullopt;
  return p->getValue();
}

void Event::setParticipant(int n, Assassin* assassin, Pseudonym* pseudonym) {
  if (!participants && !dirty() && eid != 0) {
    try {
      readDetails(READPARTICIPANTS);
    } catch (const AssassinSQLException&) {
      // The setter works without the stored participants, as setDirty does.
    }
  }
  // The table holds one row per assassin and event: a second number for the same
  // assassin would make the event's write fail after deleting its participant rows.
  if (participants && assassin != nullptr) {
    for (const Participant& p : *participants) {
      if (p.listed && p.assassin == assassin && p.n != n) {
        throw AssassinSQLException("Assassin #" + std::to_string(assassin->getAid()) +
                                   " already takes part in event #" + std::to_string(eid) +
                                   " as participant " + std::to_string(p.n));
      }
    }
  }
  reread();
  if (eid != 0 && holdsParticipant(n, assassin, pseudonym)) return;
  markChanged();
  if (!participants) participants.emplace();
  rememberStoredParticipants();
  Participant& p = participantSlot(n);
  p.listed = true;
  p.assassin = assassin;
  p.pseudonym = pseudonym;
}

int Event::addParticipant(Assassin* assassin, Pseudonym* pseudonym) {
  int n = getMaxParticipantID() + 1;
  setParticipant(n, assassin, pseudonym);
  return n;
}

void Event::setParticipantPseudonym(int n, Pseudonym* pseudonym) {
  ensureParticipants();
  reread();
  if (eid != 0 && holdsParticipant(n, getParticipant(n), pseudonym)) return;
  markChanged();
  rememberStoredParticipants();
  participantSlot(n).pseudonym = pseudonym;
}

void Event::removeParticipant(Assassin* assassin) {
  ensureParticipants();
  setDirty();
  rememberStoredParticipants();
  participants->erase(std::remove_if(participants->begin(), participants->end(),
                                     [assassin](const Participant& p) {
                                       return p.listed && p.assassin == assassin;
                                     }),
                      participants->end());
}

void Event::removeParticipant(const AssassinViewer& assassin) {
  removeParticipant(assassin.getAssassin());
}

void Event::removeParticipant(int n) {
  ensureParticipants();
  setDirty();
  rememberStoredParticipants();
  eraseParticipant(n);
}

bool Event::holdsParticipant(int n, Assassin* assassin, Pseudonym* pseudonym) const {
  if (!participants) return false;
  const Participant* p = findParticipant(n);
  return p != nullptr && p->listed && p->assassin == assassin && p->pseudonym == pseudonym;
}

int Event::getMaxParticipantID() {
  ensureParticipants();
  for (auto it = participants->rbegin(); it != participants->rend(); ++it)
    if (it->listed) return it->n;
  return 0;
}

// ---- Reports and state changes

std::vector<Report*>& Event::getReports() {
  if (!reports) readDetails(READREPORTS);
  return *reports;
}

void Event::addReport(Report* report) {
  getReports();
  setDirty();
  reports->push_back(report);
  report->setEvent(this);
}

void Event::removeReport(Report* report) {
  getReports();
  setDirty();
  auto it = std::find(reports->begin(), reports->end(), report);
  if (it != reports->end()) reports->erase(it);
  report->setEvent(nullptr);
}

std::vector<StateChange*>& Event::getStateChanges() {
  if (!stateChanges) readDetails(READSTATECHANGES);
  return *stateChanges;
}

void Event::addStateChange(StateChange* change) {
  getStateChanges();
  setDirty();
  stateChanges->push_back(change);
  change->setEvent(this);
}

void Event::removeStateChange(StateChange* change) {
  getStateChanges();
  setDirty();
  auto it = std::find(stateChanges->begin(), stateChanges->end(), change);
  if (it != stateChanges->end()) stateChanges->erase(it);
  change->setEvent(nullptr);
}

// ---- Printable

std::optional<int> Event::placeholderNumber(std::string_view key) {
  if (key.size() < 2) return std::nullopt;
  const std::string_view digits = key.substr(1);
  // One or two digits, as nearly every headline has them, read at once: every
  // listing text of a picker fills two or three.
  auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
  if (digits.size() == 1 && digit(digits[0])) return digits[0] - '0';
  if (digits.size() == 2 && digits[0] != '0' && digit(digits[0]) && digit(digits[1]))
    return (digits[0] - '0') * 10 + (digits[1] - '0');
  int n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Written back, without a string made for it: "[P01]" and "[P-0]" name nobody.
  char written[16];
  const auto [stop, ignored] = std::to_chars(written, written + sizeof written, n);
  if (std::string_view(written, static_cast<size_t>(stop - written)) != digits) return std::nullopt;
  return n;
}

std::string Event::getPrintable() {
  std::string out;
  appendPrintable(out);
  return out;
}

void Event::appendPrintable(std::string& out) {
  ensureParticipants();
  // Every participant's texts are read first, whether the headline names them or
  // not: one whose row can't be read fails the text either way. They are used
  // where their records hold them, never copied: a picker lists every event of
  // the game, and the same names come back in event after event.
  for (const Participant& p : *participants) {
    if (!p.listed) continue;
    if (p.pseudonym != nullptr) p.pseudonym->valueText();
    if (p.assassin != nullptr) p.assassin->playerNameText();
  }
  const int64_t time = getEventTime();
  if (!headlineRead) readDetails(READBUILTIN);
  // "[Pn]"/"[pn]" is the pseudonym and "[Nn]"/"[nn]" the player's name of number n
  // (written as std::to_string writes it); any other bracketed text stays as it is.
  auto participantOf = [this](std::string_view key) -> const Participant* {
    if (key.empty() || std::string_view("PpNn").find(key[0]) == std::string_view::npos)
      return nullptr;
    const std::optional<int> n = placeholderNumber(key);
    const Participant* p = n ? findParticipant(*n) : nullptr;
    return p != nullptr && p->listed ? p : nullptr;
  };
  out += '[';
  Tools::appendTime(out, time);
  out += "] ";
  Tools::walkPlaceholders(
      headline, [&out](std::string_view plain) { out += plain; },
      [&](std::string_view key) {
        const Participant* p = participantOf(key);
        const bool pseudonym = p != nullptr && (key[0] == 'P' || key[0] == 'p');
        if (p != nullptr && pseudonym && p->pseudonym != nullptr) {
          const std::string& text = p->pseudonym->valueText();
          const size_t cut = utf8PrefixBytes(text, kShortPseudonym);
          out.append(text, 0, cut);
          if (cut < text.size()) out += "...";
        } else if (p != nullptr && !pseudonym && p->assassin != nullptr) {
          if (const std::string* name = p->assassin->playerNameText()) out += *name;
        } else {
          out += '[';
          out += key;
          out += ']';
        }
      });
}

// ---- Writing

void Event::rememberStoredParticipants() {
  if (storedParticipants) return;
  storedParticipants = std::make_unique<std::map<Assassin*, std::pair<int, Pseudonym*>>>();
  // A new event has no rows; a setter's re-read (setDirty) has just refreshed a
  // stored one, so the list is what the table held.
  if (eid == 0 || !participants) return;
  for (const Participant& p : *participants)
    if (p.listed) (*storedParticipants)[p.assassin] = {p.n, p.pseudonym};
}

void Event::writeParticipants(bool wasStored) {
  const std::string table = records::table(kParticipants);
  const std::string ofEvent = " WHERE eid = " + records::quoted(eid);
  auto aidOf = [](Assassin* a) { return records::quoted(a ? a->getAid() : 0); };
  // 0 stands for "no pseudonym" (the player's own name); it reads back as none.
  auto psidOf = [](Pseudonym* p) { return records::quoted(p ? p->getPsid() : 0); };
  std::map<Assassin*, std::pair<int, Pseudonym*>> now;
  for (const Participant& p : *participants)
    if (p.listed) now[p.assassin] = {p.n, p.pseudonym};
  const auto& before = *storedParticipants;
  for (auto& [a, was] : before) {
    if (now.count(a) == 0)
      DatabaseBackend::execute("DELETE FROM " + table + ofEvent + " AND aid = " + aidOf(a));
  }
  std::vector<std::pair<int, Assassin*>> added;
  for (auto& [a, is] : now) {
    auto was = before.find(a);
    if (was == before.end()) {
      added.emplace_back(is.first, a);
    } else if (was->second != is) {
      DatabaseBackend::execute("UPDATE " + table + " SET psid = " + psidOf(is.second) +
                               ", pindex = " + records::quoted(is.first) + ofEvent +
                               " AND aid = " + aidOf(a));
    }
  }
  if (added.empty()) return;
  // A new participant of a stored event takes the next free number as the table
  // holds it now: the event's row is locked by its update above until the
  // transaction ends, so a second run adding to the same event waits and then
  // sees this one's rows.
  std::set<int> taken;
  if (wasStored) {
    ResultSet rs = DatabaseBackend::query("SELECT pindex FROM " + table + ofEvent + " FOR UPDATE");
    while (rs.next()) taken.insert(rs.getInt("pindex"));
    rs.close();
  }
  std::sort(added.begin(), added.end());
  std::vector<Pseudonym*> usedPseudonyms;
  for (auto& [n, a] : added) {
    usedPseudonyms.push_back(now[a].second);
    eraseParticipant(n);
  }
  for (size_t i = 0; i < added.size(); ++i) {
    auto [number, a] = added[i];
    if (taken.count(number) != 0) number = *taken.rbegin() + 1;
    taken.insert(number);
    Participant& p = participantSlot(number);
    p.listed = true;
    p.assassin = a;
    p.pseudonym = usedPseudonyms[i];
    DatabaseBackend::execute("INSERT INTO " + table + " (aid, eid, psid, pindex) VALUES (" +
                             aidOf(a) + "," + records::quoted(eid) + "," +
                             psidOf(usedPseudonyms[i]) + "," + records::quoted(number) + ")");
  }
}

void Event::writeDetails() {
  if (!dirty()) return;
  // Refused before any statement rather than failing the commit (see ColumnWidths).
  if (headlineRead && (eid == 0 || changed.has(kHeadline)))
    widths::require("Headline", headline, widths::kHeadline);
  clean();
  const ChangedColumns set = changed;
  changed.clear();
  const bool wasStored = eid != 0;
  if (eid == 0) {
    DatabaseBackend::execute("INSERT INTO " + records::table(kTable) +
                             " (headline, time, modified, active, visible) VALUES ('" +
                             Tools::escape(headline) + "','" + std::to_string(eventtime) + "','" +
                             std::to_string(modifytime) + "','" + flag(active) + "','" +
                             flag(visible) + "')");
    eid = records::newId(kTable);
    events().assigned(this, eid);
  } else {
    std::string sql = "UPDATE " + records::table(kTable) + " SET ";
    // Only what this run set: the rest of the row may have changed since it was read.
    if (set.has(kHeadline) && headlineRead) sql += "headline = '" + Tools::escape(headline) + "', ";
    if (set.has(kTime) && eventtime != 0) sql += "time = '" + std::to_string(eventtime) + "', ";
    if (set.has(kModified) && modifytime != 0)
      sql += "modified = '" + std::to_string(modifytime) + "', ";
    if (set.has(kActive) && active) sql += "active = '" + flag(active) + "', ";
    if (set.has(kVisible) && visible) sql += "visible = '" + flag(visible) + "', ";
    sql += " eid = " + records::quoted(eid) + " WHERE eid = " + records::quoted(eid);
    DatabaseBackend::execute(sql);
  }
  if (reports) {
    for (Report* r : std::vector<Report*>(*reports)) r->writeDetails();
  }
  if (stateChanges) {
    for (StateChange* sc : std::vector<StateChange*>(*stateChanges)) sc->writeDetails();
  }
  // Participants unchanged in this run leave their rows alone.
  if (!storedParticipants || !participants) return;
  writeParticipants(wasStored);
  storedParticipants.reset();
}

void Event::commitAll() { events().commitAll(); }

void Event::deleteEvent(Event* event) {
  if (event == nullptr) return;
  // Its changes are read (while the id still finds them) and detached first.
  for (StateChange* sc : std::vector<StateChange*>(event->getStateChanges())) sc->setEvent(nullptr);
  events().remove(event, event->eid, kTable, "eid");
}

}  // namespace oxmere
