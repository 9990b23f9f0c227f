// Read-only view of a player, as plugins see it. Reads through the player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/CanonicalViewer.h"
#include "records/Player.h"

namespace oxmere {

class PlayerViewer : public CanonicalViewer {
 public:
  explicit PlayerViewer(Player* player) : CanonicalViewer(player) {}

  Player* getPlayer() const { return static_cast<Player*>(ent); }
  std::string getName() const { return getPlayer()->getName(); }
  std::string getNotes() const { return getPlayer()->getNotes(); }
  std::string getEmail() const { return getPlayer()->getEmail(); }
  std::string getCollege() const { return getPlayer()->getCollege(); }
  std::string getAddress() const { return getPlayer()->getAddress(); }
  std::string getWaterStatus() const { return getPlayer()->getWaterStatus(); }
  std::string getPassword() const { return getPlayer()->getPassword(); }
  // The player's own list of records (not views, not a copy).
  std::vector<Assassin*>& getAssassins() const { return getPlayer()->getAssassins(); }
};

}  // namespace oxmere

template <>
struct std::hash<oxmere::PlayerViewer> {
  size_t operator()(const oxmere::PlayerViewer& v) const { return v.hashCode(); }
};
