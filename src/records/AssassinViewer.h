// Read-only view of an assassin: how plugins, colour filters and pages see
// assassins. Reads through the assassin. Views of one assassin are equal and hash
// alike; maps keyed by them order by assassin id.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "records/Assassin.h"
#include "records/CanonicalViewer.h"
#include "records/PlayerViewer.h"

namespace oxmere {

class AssassinViewer : public CanonicalViewer {
 public:
  explicit AssassinViewer(Assassin* assassin) : CanonicalViewer(assassin) {}

  Assassin* getAssassin() const { return static_cast<Assassin*>(ent); }
  int getAid() const { return getAssassin()->getAid(); }
  // A view of the assassin's player; nullopt when it has none.
  std::optional<PlayerViewer> getPlayerViewer() const;
  // The player's name; empty when it has none.
  std::string getPlayerName() const;
  std::string getPrintable() const { return getAssassin()->getPrintable(); }
};

}  // namespace oxmere

template <>
struct std::hash<oxmere::AssassinViewer> {
  size_t operator()(const oxmere::AssassinViewer& v) const { return v.hashCode(); }
};
