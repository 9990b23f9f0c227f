/*
 * Returns the pinned clock's value when one is set, else system time in milliseconds since the
 * epoch. The pinned function is a function-local static, created on first use.
 */
#include "base/Clock.h"

#include <chrono>
#include <utility>

namespace oxmere {

namespace {
std::function<int64_t()>& pinnedClock() {
  static std::function<int64_t()> clock;
  return clock;
}
}  // namespace

int64_t Clock::currentTimeMillis() {
  if (const auto& pinned = pinnedClock()) return pinned();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::setForTesting(std::function<int64_t()> clock) { pinnedClock() = std::move(clock); }

}  // namespace oxmere
