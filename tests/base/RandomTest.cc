#include "base/Random.h"

#include <gtest/gtest.h>

#include "base/Clock.h"

namespace oxmere {
namespace {

std::vector<int32_t> draws(Random& random, int32_t bound, int count) {
  std::vector<int32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(random.nextInt(bound));
  return out;
}

// Page colours are chosen from these sequences; any drift recolours every name.
TEST(RandomTest, KnownSequencesOfTheGenerator) {
  struct Case {
    int64_t seed;
    int32_t bound;
    std::vector<int32_t> expected;
  } cases[] = {
      {42, 10, {0, 3, 8, 4, 0}},
      {0, 10, {0, 8, 9, 7, 5}},
      {-1, 16, {4, 7, 0, 8, 10}},  // power of two: taken from the top bits
      // A bound just over 2^30 rejects about half the draws; seed 0's first is one.
      {0, 0x40000001, {516548029, 663681053, 251269761}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " bound " + std::to_string(c.bound));
    Random random(c.seed);
    EXPECT_EQ(draws(random, c.bound, static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST(RandomTest, WholeIntsAndLongsAreSigned) {
  Random ints(42);
  EXPECT_EQ(ints.nextInt(), -1170105035);
  EXPECT_EQ(ints.nextInt(), 234785527);
  Random longs(42);
  EXPECT_EQ(longs.nextLong(), -5025562857975149833LL);
}

TEST(RandomTest, SetSeedRestartsTheSequence) {
  Random random(7);
  auto first = draws(random, 100, 5);
  random.setSeed(7);
  EXPECT_EQ(draws(random, 100, 5), first);
}

TEST(RandomTest, BytesComeLowByteFirstFourPerDraw) {
  Random ints(42);
  uint32_t a = static_cast<uint32_t>(ints.nextInt());
  uint32_t b = static_cast<uint32_t>(ints.nextInt());
  uint32_t c = static_cast<uint32_t>(ints.nextInt());
  std::vector<uint8_t> expected = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24),
                                   uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
  EXPECT_EQ(expected[0], 0x35);  // -1170105035 is 0xBA419D35

  Random bytes(42);
  std::vector<uint8_t> six(6);
  bytes.nextBytes(six);
  EXPECT_EQ(six, std::vector<uint8_t>(expected.begin(), expected.begin() + 6));
  // The two unused high bytes of the second draw are dropped, not carried over.
  EXPECT_EQ(bytes.nextInt(), static_cast<int32_t>(c));
}

TEST(RandomTest, ClockSeededGeneratorsMadeInOneMillisecondDiffer) {
  Clock::setForTesting([] { return int64_t{1234567890123}; });
  Random a, b;
  Clock::setForTesting(nullptr);
  EXPECT_NE(draws(a, 1000000, 4), draws(b, 1000000, 4));
}

}  // namespace
}  // namespace oxmere
