/*
 * Checks that Clock::currentTimeMillis answers a pinned value while a test function is set, and
 * follows the system clock again once it is cleared with nullptr.
 */
#include "base/Clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace oxmere {
namespace {

TEST(ClockTest, PinnedForTestingAndRestored) {
  Clock::setForTesting([] { return int64_t{42}; });
  EXPECT_EQ(Clock::currentTimeMillis(), 42);
  Clock::setForTesting(nullptr);
  int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // Five seconds of tolerance absorbs delay between the two readings.
  EXPECT_NEAR(static_cast<double>(Clock::currentTimeMillis()), static_cast<double>(real), 5000.0);
}

}  // namespace
}  // namespace oxmere
