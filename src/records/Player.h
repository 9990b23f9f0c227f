// One person in the game: personal details, web password and the person's
// assassins, stored in the "_players" table. Create with `new Player()` (the new
// record joins the class's list of new records, which owns it); never delete.
// Setters first re-read the row of a clean stored player; a stored player given
// the value it then holds is not marked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/CanonicalEntity.h"
#include "store/ChangedColumns.h"

namespace oxmere {

class Assassin;
class PlayerViewer;
class ResultSet;

class Player : public CanonicalEntity {
 public:
  // Read modes.
  static constexpr int READALL = 0;  // details and assassins
  static constexpr int READDEF = 1;  // the seven text fields
  static constexpr int READASS = 2;  // the assassin list

  // A new player: empty texts, no assassins, clean, in the list of new records.
  Player();

  // The cached player or a stub (no query); nullptr for 0.
  static Player* getByPid(int pid);
  static Player* getByID(int id);
  // Listings: cached players are returned as they are in memory.
  static std::vector<Player*> getAllPlayers();
  static std::vector<Player*> getAllPlayersOrderByName();
  // Every player's view, each row read whole in the one statement.
  static std::vector<PlayerViewer> getAllPlayerViewers();
  // Gives every assassin its player and every player its list, from one query.
  static void associatePlayersWithAssassins();
  // Every player's name and address and every assassin's player, in two
  // statements, for pages that name many assassins (the rest of a player's row is
  // read when asked for). Only what is not read yet is filled: a record read or
  // changed in this run keeps what it holds. Once per process. With `nameOrder`
  // the players come in name order, and the next
  // Assassin::getAllAssassinsOrderByRealName lists from these rows instead of
  // reading them again.
  static void preCacheWithAssassins(bool nameOrder = false);
  // The same for the players of these assassins only (their lists of assassins
  // are left unread), in two statements; none for no ids.
  static void preCacheOfAssassins(const std::vector<int>& aids);
  static void commitAll();
  // Removes the player's row at once; its assassin rows are left alone.
  static void deletePlayer(Player* player);

  std::string getClassName() const override { return "oxmere.Player"; }
  int getId() const override { return pid; }
  std::shared_ptr<Viewer> getViewer() override;
  PlayerViewer getPlayerViewer();
  // The name.
  std::string getPrintable() override;
  void readDetails() override { readDetails(READALL); }
  void readDetails(int mode);
  void writeDetails() override;

  int getPid() const { return pid; }
  // Absent fields (stub, or NULL in the row) are read first; NULL reads as "".
  std::string getName();
  std::string getEmail();
  std::string getCollege();
  std::string getAddress();
  std::string getWaterStatus();
  std::string getNotes();
  std::string getPassword();
  // The name where the player holds it, read first as getName reads it: listings
  // name the same players in record after record. Valid until the name is set.
  const std::string& nameText();
  void setName(const std::string& value);
  void setEmail(const std::string& value);
  void setCollege(const std::string& value);
  void setAddress(const std::string& value);
  void setWaterStatus(const std::string& value);
  void setNotes(const std::string& value);
  void setPassword(const std::string& value);

  // The player's own list (read on first use), in the order read or added.
  std::vector<Assassin*>& getAssassins();
  // Appends and sets the assassin's player to this one.
  void addAssassin(Assassin* assassin);
  // Removes the first occurrence and sets the assassin's player to none; at the
  // next commit the assassin loses its row.
  void removeAssassin(Assassin* assassin);

 protected:
  ~Player() override = default;
  // Re-reads the whole row of a clean stored player (errors ignored), then marks.
  void setDirty() override;

 private:
  explicit Player(int pid);  // stub
  // The read setDirty does first: the whole row of a clean stored player.
  void reread();
  std::string text(std::optional<std::string>& field);
  void set(std::optional<std::string>& field, unsigned column, const std::string& value);
  void ensureAssassins();
  static std::vector<Player*> listing(const std::string& order);
  // The seven text fields from the current row of `rs`, which selects them from
  // column `first` on in the order name, email, college, address, waterstatus,
  // password, notes.
  void readTexts(const ResultSet& rs, int first);

  // Identity; 0 until the row is inserted.
  int pid = 0;
  // Row fields; absent until read.
  std::optional<std::string> name, email, college, address, waterstatus, notes, password;
  // Absent until read. The player's write touches no assassin row itself: each
  // assassin stores its own owner, so rows another run added are never lost.
  std::optional<std::vector<Assassin*>> assassins;
  // Bookkeeping: the columns set on this object since its last write. Only those
  // are stored, so a column another run changed meanwhile (or a password changed at
  // once in the table, DatabaseBackend::updateAuthenticationDetails) is not put
  // back by a later write of a player that read the old value.
  ChangedColumns changed;
};

}  // namespace oxmere
