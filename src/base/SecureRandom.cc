#include "base/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "exceptions/IOException.h"

namespace oxmere {

std::vector<uint8_t> secureRandomBytes(size_t count) {
  // Straight from the kernel, as OpenSSL would seed itself: a request draws a few
  // dozen bytes, and starting OpenSSL's own generator cost more than the rest of
  // a form page's start.
  std::vector<uint8_t> bytes(count);
  for (size_t have = 0; have < count;) {
    const ssize_t got = getrandom(bytes.data() + have, count - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IOException(std::string("The system's random source gave no bytes: ") +
                        std::strerror(errno));
    }
    have += static_cast<size_t>(got);
  }
  return bytes;
}

uint32_t secureRandomBelow(uint32_t bound, RandomByteSource source) {
  if (bound <= 1) return 0;
  // 2^32 mod bound, computed without leaving 32 bits.
  const uint32_t skew = (0u - bound) % bound;
  const uint64_t limit = (uint64_t{1} << 32) - skew;
  for (;;) {
    const std::vector<uint8_t> bytes = source(4);
    if (bytes.size() < 4) throw IOException("The system's random source gave too few bytes");
    const uint32_t draw = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
    if (draw < limit) return draw % bound;
  }
}

}  // namespace oxmere
