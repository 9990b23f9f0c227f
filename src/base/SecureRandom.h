// Bytes from the operating system's random source, for secrets a visitor must not
// guess (the log-in key, the set-up code, players' passwords). Not seedable, unlike
// base/Random, so one secret tells nothing about another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oxmere {

// IOException when the source gives nothing.
std::vector<uint8_t> secureRandomBytes(size_t count);

// Where the bytes of a draw come from; tests hand in a scripted source.
using RandomByteSource = std::vector<uint8_t> (*)(size_t count);

// A draw below `bound` (bound > 0), every value equally likely: four bytes at a
// time, and a draw at or above the last whole multiple of `bound` is thrown away
// rather than folded onto the low values.
uint32_t secureRandomBelow(uint32_t bound, RandomByteSource source = &secureRandomBytes);

}  // namespace oxmere
