/*
 * Keeps the game's signing key in a file and signs with it. key() reads the file once and caches
 * it in a static; when the file is missing it writes fresh random hex under a per-process name and
 * hard-links it into place. sign passes that key to signWith, which hex-encodes OpenSSL's
 * HMAC-SHA256.
 */
#include "base/GameSecret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/SecureRandom.h"
#include "base/Tools.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

const char* const GameSecret::kFile = ".login-secret";

namespace {

constexpr size_t kSecretBytes = 32;

std::string hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::optional<std::string> readSecret() {
  // The open only tells a missing file (nullopt) from an unreadable one; the text itself is read
  // by Tools::readFile.
  int fd = open(GameSecret::kFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw IOException(std::string("Cannot read ") + GameSecret::kFile + ": " +
                      std::strerror(errno));
  }
  close(fd);
  std::string key = Tools::readFile(GameSecret::kFile);
  // 32 random bytes make 64 hex digits, so anything shorter is taken as a damaged file.
  if (key.size() < 2 * kSecretBytes)
    throw IOException(std::string("The key file ") + GameSecret::kFile + " is damaged");
  return key;
}

}  // namespace

const std::string& GameSecret::key() {
  static std::optional<std::string> key;
  if (key) return *key;
  key = readSecret();
  if (key) return *key;
  const std::string made = randomHex(kSecretBytes);
  // Written under a private name and linked into place, so two first requests at
  // once agree on one key: the loser of the link reads the winner's.
  const std::string temp = std::string(kFile) + "." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw IOException("Cannot create " + temp + ": " + std::strerror(errno));
  const bool written = writeAll(fd, made) == 0 && fsync(fd) == 0;
  close(fd);
  const bool linked = written && link(temp.c_str(), kFile) == 0;
  // errno is taken here, before unlink can change it.
  const int linkError = errno;
  // The temporary name goes either way: once linked, the key file is a second name for the same
  // data.
  unlink(temp.c_str());
  if (!written) throw IOException("Cannot write " + temp);
  if (!linked && linkError != EEXIST)
    throw IOException(std::string("Cannot create ") + kFile + ": " + std::strerror(linkError));
  key = linked ? made : readSecret();
  if (!key) throw IOException(std::string("Cannot read ") + kFile);
  return *key;
}

std::string GameSecret::randomHex(size_t bytes) {
  const std::vector<uint8_t> drawn = secureRandomBytes(bytes);
  return hex(drawn.data(), drawn.size());
}

std::string GameSecret::sign(const std::string& message) { return signWith(key(), message); }

std::string GameSecret::signWith(const std::string& key, const std::string& message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
           &length) == nullptr)
    throw IOException("Cannot sign with the game's key");
  // SHA-256 gives a 32-byte mac, so the result is 64 hex digits.
  return hex(mac, length);
}

bool GameSecret::same(const std::string& a, const std::string& b) {
  // Unequal lengths return at once; only same-length strings are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace oxmere
