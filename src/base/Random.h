// The 48-bit linear congruential generator (multiplier 0x5DEECE66D, addend 0xB)
// shared by the whole system. Page colours depend on its exact sequence (a name
// keeps its colour from run to run), so it must not be replaced by another one.
#pragma once

#include <cstdint>
#include <vector>

namespace oxmere {

class Random {
 public:
  explicit Random(int64_t seed);
  // Seeded from the wall clock; two made within one millisecond still differ.
  Random();

  void setSeed(int64_t seed);
  int32_t nextInt();
  // A draw below `bound` (bound > 0; a bound of 0 or less gives 0).
  int32_t nextInt(int32_t bound);
  int64_t nextLong();
  // Fills all of `bytes`, four per draw, low byte first.
  void nextBytes(std::vector<uint8_t>& bytes);

 private:
  int32_t next(int bits);

  uint64_t seed_;  // 48 significant bits
};

}  // namespace oxmere
