/*
 * Fills a vector of the requested length from OpenSSL's RAND_bytes, throwing IOException when that
 * call does not report success.
 */
#include "web/SecureRandom.h"

#include <openssl/rand.h>

#include "exceptions/IOException.h"

namespace oxmere {

std::vector<uint8_t> secureRandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw IOException("The system's random source gave no bytes");
  return bytes;
}

}  // namespace oxmere
