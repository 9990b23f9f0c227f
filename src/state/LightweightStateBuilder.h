// The state of a few registered assassins at one time, each by replaying its own
// changes of active events (one query per assassin). Meant for a handful.
#pragma once

#include <cstdint>
#include <vector>

#include "state/StateMap.h"

namespace oxmere {

class Assassin;

class LightweightStateBuilder {
 public:
  explicit LightweightStateBuilder(int64_t time) : time(time) {}
  virtual ~LightweightStateBuilder() = default;

  // Appends; repeats are allowed and build the same state again.
  virtual void registerInterest(Assassin* assassin) { assassins.push_back(assassin); }
  virtual const std::vector<Assassin*>& getInvolved() const { return assassins; }
  // A new map with a state for every registered assassin. Storage failures come
  // out as StateBuilderException.
  virtual StateMap generateState();

 private:
  std::vector<Assassin*> assassins;
  int64_t time;
};

}  // namespace oxmere
