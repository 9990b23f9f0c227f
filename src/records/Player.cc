#include "records/Player.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "base/Tools.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/PlayerViewer.h"
#include "store/ColumnWidths.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

RecordCache<Player>& players() {
  static RecordCache<Player>* cache = new RecordCache<Player>();
  return *cache;
}

const char* const kTable = "_players";

// The text columns of the players row, as ChangedColumns numbers them.
enum Column : unsigned { kName, kCollege, kEmail, kAddress, kWaterStatus, kNotes, kPassword };

}  // namespace

Player::Player()
    : name(""),
      email(""),
      college(""),
      address(""),
      waterstatus(""),
      notes(""),
      password(""),
      assassins(std::vector<Assassin*>()) {
  players().addNew(this);
}

Player::Player(int id) : pid(id) {}

Player* Player::getByPid(int id) {
  return players().lookup(id, [](int i) { return new Player(i); });
}

Player* Player::getByID(int id) { return getByPid(id); }

std::shared_ptr<Viewer> Player::getViewer() { return std::make_shared<PlayerViewer>(this); }

PlayerViewer Player::getPlayerViewer() { return PlayerViewer(this); }

std::string Player::getPrintable() { return getName(); }

std::string Player::text(std::optional<std::string>& field) {
  if (!field) readDetails(READDEF);
  return field.value_or("");
}

void Player::set(std::optional<std::string>& field, unsigned column, const std::string& value) {
  reread();
  if (pid != 0 && field == value) return;
  CanonicalEntity::setDirty();
  field = value;
  changed.mark(column);
}

std::string Player::getName() { return text(name); }
std::string Player::getEmail() { return text(email); }
std::string Player::getCollege() { return text(college); }
std::string Player::getAddress() { return text(address); }
std::string Player::getWaterStatus() { return text(waterstatus); }
std::string Player::getNotes() { return text(notes); }
std::string Player::getPassword() { return text(password); }

const std::string& Player::nameText() {
  if (!name) readDetails(READDEF);
  static const std::string kNone;
  return name ? *name : kNone;
}
void Player::setName(const std::string& v) { set(name, kName, v); }
void Player::setEmail(const std::string& v) { set(email, kEmail, v); }
void Player::setCollege(const std::string& v) { set(college, kCollege, v); }
void Player::setAddress(const std::string& v) { set(address, kAddress, v); }
void Player::setWaterStatus(const std::string& v) { set(waterstatus, kWaterStatus, v); }
void Player::setNotes(const std::string& v) { set(notes, kNotes, v); }
void Player::setPassword(const std::string& v) { set(password, kPassword, v); }

void Player::ensureAssassins() {
  if (!assassins) readDetails(READASS);
}

std::vector<Assassin*>& Player::getAssassins() {
  ensureAssassins();
  return *assassins;
}

void Player::addAssassin(Assassin* assassin) {
  ensureAssassins();
  setDirty();
  // A re-read in setDirty may have replaced the list; it is present either way.
  if (!assassins) assassins.emplace();
  assassins->push_back(assassin);
  assassin->setPlayer(this);
}

void Player::removeAssassin(Assassin* assassin) {
  ensureAssassins();
  setDirty();
  if (!assassins) assassins.emplace();
  auto it = std::find(assassins->begin(), assassins->end(), assassin);
  if (it != assassins->end()) assassins->erase(it);
  assassin->setPlayer(nullptr);
}

void Player::setDirty() {
  reread();
  CanonicalEntity::setDirty();
}

void Player::reread() {
  try {
    readDetails(READALL);
  } catch (const AssassinSQLException&) {
    // New, already changed or missing row: the change is kept in memory anyway.
  }
}

void Player::readDetails(int mode) {
  if (dirty()) throw ObjectModifiedException();
  if (pid == 0) throw NoDatabaseAssociativityException();
  if (mode == READALL || mode == READDEF) {
    ResultSet rs = DatabaseBackend::query(
        "SELECT name, email, college, address, waterstatus, password, notes FROM " +
        records::table(kTable) + " WHERE pid = " + records::quoted(pid));
    if (!rs.next()) throw AssassinSQLException();
    readTexts(rs, 1);
    rs.close();
  }
  if (mode == READALL || mode == READASS) {
    ResultSet rs = DatabaseBackend::query("SELECT aid FROM " + records::table("_assassins") +
                                          " WHERE pid = " + records::quoted(pid));
    std::vector<Assassin*> list;
    while (rs.next()) {
      Assassin* a = Assassin::getByAid(rs.getInt("aid"));
      if (a == nullptr) continue;
      if (a->getPlayer() == nullptr) a->setPlayer(this);
      if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    }
    rs.close();
    assassins = std::move(list);
  }
  clean();
}

void Player::writeDetails() {
  if (!dirty()) return;
  // Every text this write would store is measured first: one too long is refused
  // before any statement, never cut short by the server or failing the commit.
  const bool fresh = pid == 0;
  auto fits = [&](unsigned column, const char* what, const std::optional<std::string>& text,
                  std::optional<size_t> width) {
    if (!text || !(fresh || changed.has(column))) return;
    if (width)
      widths::require(what, *text, *width);
    else
      widths::requireText(what, *text);
  };
  fits(kName, "Real Name", name, widths::kName);
  fits(kCollege, "College", college, widths::kCollege);
  fits(kEmail, "Email", email, widths::kEmail);
  fits(kPassword, "Password", password, widths::kPassword);
  fits(kAddress, "Address", address, std::nullopt);
  fits(kWaterStatus, "Water Status", waterstatus, std::nullopt);
  fits(kNotes, "Notes", notes, std::nullopt);
  clean();
  const ChangedColumns set = changed;
  changed.clear();
  auto esc = [](const std::optional<std::string>& t) { return Tools::escape(t.value_or("")); };
  if (pid == 0) {
    DatabaseBackend::execute(
        "INSERT INTO " + records::table(kTable) +
        " (name, college, email, address, waterstatus, notes, password) VALUES ('" + esc(name) +
        "','" + esc(college) + "','" + esc(email) + "','" + esc(address) + "','" +
        esc(waterstatus) + "','" + esc(notes) + "','" + esc(password) + "')");
    pid = records::newId(kTable);
    players().assigned(this, pid);
    if (assassins) {
      for (Assassin* a : *assassins) {
        a->markDirty();
        a->writeDetails();
      }
    }
    return;
  }
  std::string sql = "UPDATE " + records::table(kTable) + " SET ";
  const std::tuple<unsigned, const char*, std::optional<std::string>*> columns[] = {
      {kName, "name", &name},
      {kCollege, "college", &college},
      {kEmail, "email", &email},
      {kAddress, "address", &address},
      {kWaterStatus, "waterstatus", &waterstatus},
      {kNotes, "notes", &notes},
      {kPassword, "password", &password}};
  // Only what this run set: the rest of the row may have changed since it was read.
  for (auto& [number, column, field] : columns) {
    if (set.has(number) && *field)
      sql += std::string(column) + " = '" + Tools::escape(**field) + "', ";
  }
  sql += " pid = " + records::quoted(pid) + " WHERE pid = " + records::quoted(pid);
  DatabaseBackend::execute(sql);
  // Only the assassins changed in this run are written, each by its own row: an
  // assassin taken off the list has no player and removes its row itself, and a
  // row that another run added for this player is left alone.
  if (!assassins) return;
  for (Assassin* a : std::vector<Assassin*>(*assassins)) a->writeDetails();
}

void Player::readTexts(const ResultSet& rs, int first) {
  // Read by position: a listing reads every player's row.
  auto text = [&rs](int position) -> std::optional<std::string> {
    if (std::optional<std::string_view> cell = rs.getView(position)) return std::string(*cell);
    return std::nullopt;
  };
  name = text(first);
  email = text(first + 1);
  college = text(first + 2);
  address = text(first + 3);
  waterstatus = text(first + 4);
  password = text(first + 5);
  notes = text(first + 6);
}

std::vector<Player*> Player::getAllPlayers() { return listing(""); }

std::vector<Player*> Player::getAllPlayersOrderByName() {
  // Names the server's collation holds equal ("ann", "Ann", "Zoe", "Zoë") come by
  // id, as the assassins by their players' names do: its sort leaves them in no
  // order of its own.
  return listing(" ORDER BY name, pid");
}

std::vector<Player*> Player::listing(const std::string& order) {
  ResultSet rs = DatabaseBackend::query(
      "SELECT pid, name, email, college, address, waterstatus, password, notes FROM " +
      records::table(kTable) + order);
  std::vector<Player*> out;
  while (rs.next()) {
    int id = rs.getInt(1);
    Player* p = players().find(id);
    if (p == nullptr && id != 0) {
      p = new Player(id);
      p->readTexts(rs, 2);
      players().put(id, p);
    }
    if (p) out.push_back(p);
  }
  rs.close();
  return out;
}

std::vector<PlayerViewer> Player::getAllPlayerViewers() {
  // The rows come whole, as in getAllPlayers: the password commands read every
  // player's name, address or password next, one statement per player otherwise.
  std::vector<PlayerViewer> out;
  for (Player* p : listing("")) out.emplace_back(p);
  return out;
}

void Player::associatePlayersWithAssassins() {
  ResultSet rs = DatabaseBackend::query("SELECT aid, pid FROM " + records::table("_assassins"));
  while (rs.next()) {
    Player* p = getByPid(rs.getInt("pid"));
    Assassin* a = Assassin::getByAid(rs.getInt("aid"));
    if (a == nullptr) continue;
    a->setPlayer(p);
    a->clean();
    if (p == nullptr) continue;
    if (!p->assassins) p->assassins.emplace();
    p->assassins->push_back(a);
  }
  rs.close();
}

void Player::preCacheWithAssassins(bool nameOrder) {
  // Once per process: what it would bring a second time is already in memory.
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  // Names and addresses only: what the pages that list records show of a player
  // and what their ownership checks compare. A page that shows more of one player
  // reads that player's row when it asks.
  std::vector<Player*> listed;
  {
    ResultSet rs = DatabaseBackend::queryStreaming(
        "SELECT pid, name, email FROM " + records::table(kTable) +
        (nameOrder ? " ORDER BY name, pid" : ""));
    while (rs.next()) {
      const int id = rs.getInt(1);
      Player* p = players().find(id);
      if (p == nullptr && id != 0) {
        p = new Player(id);
        if (std::optional<std::string_view> cell = rs.getView(2)) p->name = std::string(*cell);
        if (std::optional<std::string_view> cell = rs.getView(3)) p->email = std::string(*cell);
        players().put(id, p);
      }
      if (p) listed.push_back(p);
    }
    rs.close();
  }
  // (player, assassin) in the order of the assassins' ids, then grouped by player
  // keeping that order: a list per player without a tree node for each.
  std::vector<std::pair<Player*, Assassin*>> owned;
  // Streamed: the loop only files objects and asks the server nothing.
  ResultSet rs = DatabaseBackend::queryStreaming("SELECT aid, pid FROM " +
                                                 records::table("_assassins") + " ORDER BY aid");
  while (rs.next()) {
    Assassin* a = Assassin::getByAid(rs.getInt(1));
    if (a == nullptr) continue;
    Player* p = getByPid(rs.getInt(2));
    // As the assassin's own read would set it; one read or set before stays.
    if (!a->player && !a->dirty()) a->player = p;
    if (p != nullptr) owned.emplace_back(p, a);
  }
  rs.close();
  const std::less<Player*> before;
  std::stable_sort(owned.begin(), owned.end(),
                   [&before](const auto& a, const auto& b) { return before(a.first, b.first); });
  auto give = [&owned, &before](Player* p) {
    if (p->assassins || p->dirty() || p->pid == 0) return;
    auto it = std::lower_bound(owned.begin(), owned.end(), p, [&before](const auto& entry, Player* q) {
      return before(entry.first, q);
    });
    std::vector<Assassin*> list;
    for (; it != owned.end() && it->first == p; ++it) list.push_back(it->second);
    p->assassins = std::move(list);
  };
  for (Player* p : listed) give(p);
  // Assassins whose player has no row still name it, as their own read would.
  for (const auto& [p, a] : owned) give(p);
  if (!nameOrder) return;
  // The assassins by their players' names as getAllAssassinsOrderByRealName lists
  // them from these rows: the players with a row in name order, each player's
  // assassins by id.
  std::vector<Assassin*> byName;
  byName.reserve(owned.size());
  for (Player* p : listed) {
    auto it = std::lower_bound(owned.begin(), owned.end(), p, [&before](const auto& entry, Player* q) {
      return before(entry.first, q);
    });
    for (; it != owned.end() && it->first == p; ++it) byName.push_back(it->second);
  }
  Assassin::keepNameOrder(std::move(byName));
}

void Player::preCacheOfAssassins(const std::vector<int>& aids) {
  if (aids.empty()) return;
  const std::string chosen = " WHERE aid IN " + records::quotedList(aids);
  // The players first: the assassins' rows below would leave stubs of them.
  listing(" WHERE pid IN (SELECT pid FROM " + records::table("_assassins") + chosen + ")");
  ResultSet rs =
      DatabaseBackend::query("SELECT aid, pid FROM " + records::table("_assassins") + chosen);
  while (rs.next()) {
    Assassin* a = Assassin::getByAid(rs.getInt("aid"));
    // As the assassin's own read would set it; one read or set before stays.
    if (a != nullptr && !a->player && !a->dirty()) a->player = getByPid(rs.getInt("pid"));
  }
  rs.close();
}

void Player::commitAll() { players().commitAll(); }

void Player::deletePlayer(Player* player) {
  if (player == nullptr) return;
  players().remove(player, player->pid, kTable, "pid");
}

}  // namespace oxmere
