#include "base/Random.h"

#include <atomic>

#include "base/Clock.h"

namespace oxmere {

namespace {
constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kAddend = 0xBULL;
constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

// Two generators made within one millisecond must still differ, so each default
// seed also takes a fresh value from this sequence.
int64_t uniqueSeed() {
  static std::atomic<uint64_t> counter{0x2545F4914F6CDD1DULL};
  uint64_t mixed = counter.fetch_add(0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
  mixed ^= mixed >> 31;
  return static_cast<int64_t>(static_cast<uint64_t>(Clock::currentTimeMillis()) ^ mixed);
}
}  // namespace

Random::Random(int64_t seed) { setSeed(seed); }

Random::Random() { setSeed(uniqueSeed()); }

void Random::setSeed(int64_t seed) { seed_ = (static_cast<uint64_t>(seed) ^ kMultiplier) & kMask; }

int32_t Random::next(int bits) {
  seed_ = (seed_ * kMultiplier + kAddend) & kMask;
  // Keeps the low 32 bits of the shifted state, as two's complement.
  return static_cast<int32_t>(static_cast<uint32_t>(seed_ >> (48 - bits)));
}

int32_t Random::nextInt() { return next(32); }

int32_t Random::nextInt(int32_t bound) {
  if (bound <= 0) return 0;
  if ((bound & -bound) == bound) {
    return static_cast<int32_t>((static_cast<int64_t>(bound) * next(31)) >> 31);
  }
  int32_t bits, val;
  do {
    bits = next(31);
    val = bits % bound;
    // The draw is retried when this sum overflows a signed 32-bit number: that
    // rejects the top partial block and keeps the draw uniform.
  } while (static_cast<int32_t>(static_cast<uint32_t>(bits) - static_cast<uint32_t>(val) +
                                static_cast<uint32_t>(bound - 1)) < 0);
  return val;
}

int64_t Random::nextLong() {
  uint64_t high = static_cast<uint64_t>(static_cast<int64_t>(next(32))) << 32;
  uint64_t low = static_cast<uint64_t>(static_cast<int64_t>(next(32)));
  return static_cast<int64_t>(high + low);
}

void Random::nextBytes(std::vector<uint8_t>& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t rnd = static_cast<uint32_t>(nextInt());
    for (int n = 0; n < 4 && i < bytes.size(); ++n, rnd >>= 8)
      bytes[i++] = static_cast<uint8_t>(rnd);
  }
}

}  // namespace oxmere
