// One player's instance in the game; everything else refers to assassins. Stored
// in "_assassins" (id and player only). Create with `new Assassin()`; never delete.
// A write re-inserts the row under the same id; an assassin whose player is set to
// none loses its row at its next write.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/CanonicalEntity.h"

namespace oxmere {

class Player;
class AssassinViewer;

class Assassin : public CanonicalEntity {
 public:
  // A new assassin: no player, clean, in the list of new records.
  Assassin();

  // The cached assassin or a stub (no query); nullptr for 0.
  static Assassin* getByAid(int aid);
  static Assassin* getByID(int id);
  static std::vector<Assassin*> getAllAssassins();
  // Only assassins that have a player row, by the player's name.
  static std::vector<Assassin*> getAllAssassinsOrderByRealName();
  static std::vector<AssassinViewer> getAllAssassinViewers();
  // The address is compared as bytes, as at log-in: ownership checks rely on it.
  static std::vector<AssassinViewer> getAllAssassinViewersWithEmail(const std::string& email);
  static void commitAll();
  // Removes the row at once; the player and anything referring to it are untouched.
  static void deleteAssassin(Assassin* assassin);

  std::string getClassName() const override { return "oxmere.Assassin"; }
  int getId() const override { return aid; }
  std::shared_ptr<Viewer> getViewer() override;
  AssassinViewer getAssassinViewer();
  // "<player name> (associated assassin #<aid>)"; "(no player)" stands for the
  // name of an assassin without player.
  std::string getPrintable() override;
  void readDetails() override;
  void writeDetails() override;

  int getAid() const { return aid; }
  // Reads the row first while the player is unknown; nullptr for none.
  Player* getPlayer();
  // The player's name; nullopt for none, which each listing words its own way.
  std::optional<std::string> getPlayerName();
  // The same where the player holds it, without a copy; nullptr for none.
  const std::string* playerNameText();
  // Assigns, then marks dirty; reads nothing. A stored assassin given the player
  // it already holds is not marked.
  void setPlayer(Player* player);

 protected:
  ~Assassin() override = default;

 private:
  explicit Assassin(int aid);  // stub
  void insertRow();
  // The next getAllAssassinsOrderByRealName takes `listed` instead of reading the
  // tables, once, while nothing has been written since: Player::preCacheWithAssassins
  // has just read the same rows.
  static void keepNameOrder(std::vector<Assassin*> listed);
  void markDirty() { CanonicalEntity::setDirty(); }
  // associatePlayersWithAssassins marks assassins clean again; preCacheWithAssassins
  // keeps the listing by name.
  friend class Player;

  // Identity; 0 until the row is inserted.
  int aid = 0;
  // Absent until read; nullptr = no player.
  std::optional<Player*> player;
};

}  // namespace oxmere
