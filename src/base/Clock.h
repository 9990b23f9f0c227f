// The wall clock, behind one seam. Only the places that must use real time read it
// (last-modified stamps, competency checks, seeds, the default acting time);
// everything else reads Tools::getNowTime. Tests may pin it.
#pragma once

#include <cstdint>
#include <functional>

namespace oxmere {

class Clock {
 public:
  Clock() = delete;
  // Milliseconds since 1970-01-01 00:00 UTC.
  static int64_t currentTimeMillis();
  // Replaces the clock (an empty function restores the real one).
  static void setForTesting(std::function<int64_t()> clock);
};

}  // namespace oxmere
