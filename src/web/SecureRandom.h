// Bytes from the operating system's random source, for secrets a visitor must not
// guess (the log-in key, the set-up code). Not seedable, unlike base/Random.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oxmere {

// IOException when the source gives nothing.
std::vector<uint8_t> secureRandomBytes(size_t count);

}  // namespace oxmere
