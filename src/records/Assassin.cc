#include "records/Assassin.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "base/Tools.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/ObjectModifiedException.h"
#include "records/AssassinViewer.h"
#include "records/Player.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

RecordCache<Assassin>& assassins() {
  static RecordCache<Assassin>* cache = new RecordCache<Assassin>();
  return *cache;
}

const char* const kTable = "_assassins";

// The listing by name that keepNameOrder was given, and DatabaseBackend::writesSent
// then.
struct KeptOrder {
  std::vector<Assassin*> listed;
  int64_t writes;
};
std::optional<KeptOrder> keptNameOrder;

std::vector<Assassin*> idListing(const std::string& sql) {
  ResultSet rs = DatabaseBackend::query(sql);
  std::vector<Assassin*> out;
  while (rs.next()) {
    if (Assassin* a = Assassin::getByAid(rs.getInt("aid"))) out.push_back(a);
  }
  rs.close();
  return out;
}

std::vector<AssassinViewer> views(const std::vector<Assassin*>& list) {
  std::vector<AssassinViewer> out;
  for (Assassin* a : list) out.emplace_back(a);
  return out;
}

}  // namespace

Assassin::Assassin() : player(nullptr) { assassins().addNew(this); }

Assassin::Assassin(int id) : aid(id) {}

Assassin* Assassin::getByAid(int id) {
  return assassins().lookup(id, [](int i) { return new Assassin(i); });
}

Assassin* Assassin::getByID(int id) { return getByAid(id); }

std::shared_ptr<Viewer> Assassin::getViewer() { return std::make_shared<AssassinViewer>(this); }

AssassinViewer Assassin::getAssassinViewer() { return AssassinViewer(this); }

std::optional<PlayerViewer> AssassinViewer::getPlayerViewer() const {
  Player* p = getAssassin()->getPlayer();
  if (p == nullptr) return std::nullopt;
  return PlayerViewer(p);
}

std::string AssassinViewer::getPlayerName() const {
  return getAssassin()->getPlayerName().value_or("");
}

std::string Assassin::getPrintable() {
  return getPlayerName().value_or("(no player)") + " (associated assassin #" + std::to_string(aid) +
         ")";
}

Player* Assassin::getPlayer() {
  if (!player) readDetails();
  return player.value_or(nullptr);
}

std::optional<std::string> Assassin::getPlayerName() {
  if (const std::string* name = playerNameText()) return *name;
  return std::nullopt;
}

const std::string* Assassin::playerNameText() {
  Player* p = getPlayer();
  return p == nullptr ? nullptr : &p->nameText();
}

void Assassin::setPlayer(Player* p) {
  if (aid != 0 && player == p) return;
  player = p;
  CanonicalEntity::setDirty();
}

void Assassin::readDetails() {
  if (dirty()) throw ObjectModifiedException();
  if (aid == 0) throw NoDatabaseAssociativityException();
  try {
    ResultSet rs = DatabaseBackend::query("SELECT pid FROM " + records::table(kTable) +
                                          " WHERE aid = " + records::quoted(aid));
    // A missing row leaves the player unknown, to be asked again next time.
    if (!rs.next()) return;
    Player* p = Player::getByPid(rs.getInt("pid"));
    rs.close();
    player = p;
    if (p != nullptr) p->readDetails(Player::READASS);
  } catch (const std::exception& e) {
    throw AssassinSQLException(e);
  }
}

void Assassin::insertRow() {
  // A new row's key goes in as NULL, which takes the next value whatever the
  // server's sql_mode says about 0. A stored row is updated in place rather than
  // deleted and inserted again, so no moment exists without it; should it be gone,
  // it is stored again under its id.
  DatabaseBackend::execute("INSERT INTO " + records::table(kTable) + " (aid,pid) VALUES (" +
                           (aid == 0 ? std::string("NULL") : records::quoted(aid)) + "," +
                           records::quoted((*player)->getPid()) +
                           ") ON DUPLICATE KEY UPDATE pid = VALUES(pid)");
}

void Assassin::writeDetails() {
  if (!dirty()) return;
  clean();
  Player* p = player.value_or(nullptr);
  if (aid == 0) {
    if (p == nullptr) return;
    p->writeDetails();
    // The player's write stores every assassin of its list, this one included.
    if (aid != 0) return;
    insertRow();
    aid = records::newId(kTable);
    assassins().assigned(this, aid);
    return;
  }
  if (p == nullptr) {
    DatabaseBackend::execute("DELETE FROM " + records::table(kTable) +
                             " WHERE aid=" + records::quoted(aid));
    assassins().dropped(this, aid);
    aid = 0;
    return;
  }
  p->writeDetails();
  insertRow();
}

std::vector<Assassin*> Assassin::getAllAssassins() {
  return idListing("SELECT aid FROM " + records::table(kTable));
}

void Assassin::keepNameOrder(std::vector<Assassin*> listed) {
  keptNameOrder = KeptOrder{std::move(listed), DatabaseBackend::writesSent()};
}

std::vector<Assassin*> Assassin::getAllAssassinsOrderByRealName() {
  if (keptNameOrder) {
    KeptOrder kept = std::move(*keptNameOrder);
    keptNameOrder.reset();
    if (kept.writes == DatabaseBackend::writesSent()) return std::move(kept.listed);
  }
  // The players in name order and the assassins apart, put together here: the
  // server joined them into a temporary table to sort it, twice the time of both.
  // Names the server's collation holds equal ("ann", "Ann", "Zoe", "Zoë") come by
  // player id, where that sort left them in no order of its own; a player's
  // assassins come by id.
  std::vector<std::pair<int, int>> owned;  // (pid, aid)
  ResultSet rows = DatabaseBackend::query("SELECT pid, aid FROM " + records::table(kTable));
  while (rows.next())
    if (rows.getView(1)) owned.emplace_back(rows.getInt(1), rows.getInt(2));
  rows.close();
  std::sort(owned.begin(), owned.end());
  std::vector<Assassin*> out;
  out.reserve(owned.size());
  ResultSet byName = DatabaseBackend::query("SELECT pid FROM " + records::table("_players") +
                                            " ORDER BY name, pid");
  while (byName.next()) {
    const int pid = byName.getInt(1);
    auto it = std::lower_bound(owned.begin(), owned.end(), std::pair<int, int>(pid, INT_MIN));
    for (; it != owned.end() && it->first == pid; ++it)
      if (Assassin* a = getByAid(it->second)) out.push_back(a);
  }
  byName.close();
  return out;
}

std::vector<AssassinViewer> Assassin::getAllAssassinViewers() { return views(getAllAssassins()); }

std::vector<AssassinViewer> Assassin::getAllAssassinViewersWithEmail(const std::string& email) {
  return views(idListing("SELECT a.aid, a.pid FROM " + records::table(kTable) + " a NATURAL JOIN " +
                         records::table("_players") + " p WHERE BINARY p.email = BINARY '" +
                         Tools::escape(email) + "'"));
}

void Assassin::commitAll() { assassins().commitAll(); }

void Assassin::deleteAssassin(Assassin* assassin) {
  if (assassin == nullptr) return;
  assassins().remove(assassin, assassin->aid, kTable, "aid");
}

}  // namespace oxmere
