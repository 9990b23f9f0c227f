#include "web/LoginToken.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/SecureRandom.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"
#include "store/DatabaseBackend.h"
#include "store/RecordCache.h"

namespace oxmere {

const char* const LoginToken::kSecretFile = ".login-secret";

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
  int fd = open(LoginToken::kSecretFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw IOException(std::string("Cannot read ") + LoginToken::kSecretFile + ": " +
                      std::strerror(errno));
  }
  close(fd);
  std::string key = Tools::readFile(LoginToken::kSecretFile);
  if (key.size() < 2 * kSecretBytes)
    throw IOException(std::string("The key file ") + LoginToken::kSecretFile + " is damaged");
  return key;
}

}  // namespace

const std::string& LoginToken::secret() {
  static std::optional<std::string> key;
  if (key) return *key;
  key = readSecret();
  if (key) return *key;
  const std::vector<uint8_t> bytes = secureRandomBytes(kSecretBytes);
  const std::string made = hex(bytes.data(), bytes.size());
  // Written under a private name and linked into place, so two first requests at
  // once agree on one key: the loser of the link reads the winner's.
  const std::string temp = std::string(kSecretFile) + "." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw IOException("Cannot create " + temp + ": " + std::strerror(errno));
  const bool written = writeAll(fd, made) == 0 && fsync(fd) == 0;
  close(fd);
  const bool linked = written && link(temp.c_str(), kSecretFile) == 0;
  const int linkError = errno;
  unlink(temp.c_str());
  if (!written) throw IOException("Cannot write " + temp);
  if (!linked && linkError != EEXIST)
    throw IOException(std::string("Cannot create ") + kSecretFile + ": " +
                      std::strerror(linkError));
  key = linked ? made : readSecret();
  if (!key) throw IOException(std::string("Cannot read ") + kSecretFile);
  return *key;
}

std::string LoginToken::sign(const std::string& address, const std::string& password,
                             const std::string& expiry) {
  // Lengths first, so that no two (address, expiry, password) give the same bytes.
  const std::string message = std::to_string(address.size()) + ":" + address + "|" + expiry + "|" +
                              std::to_string(password.size()) + ":" + password;
  return mac(message);
}

std::string LoginToken::mac(const std::string& message) {
  const std::string& key = secret();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr)
    throw IOException("Cannot sign a value with the game's key");
  return hex(digest, length);
}

std::string LoginToken::make(const std::string& address, const std::string& password,
                             int64_t expiry) {
  const std::string when = std::to_string(expiry);
  return when + "." + sign(address, password, when);
}

bool LoginToken::check(const std::string& address, const std::string& token, int64_t now) {
  const size_t dot = token.find('.');
  if (address.empty() || dot == std::string::npos) return false;
  const std::string when = token.substr(0, dot);
  const std::string mac = token.substr(dot + 1);
  const std::optional<int64_t> expiry = parseWhole<int64_t, NumberRule::kExact>(when);
  if (!expiry || *expiry <= now) return false;
  ResultSet rows =
      DatabaseBackend::query("SELECT password FROM " + records::table("_players") +
                             " WHERE BINARY email = BINARY '" + Tools::escape(address) + "'");
  bool valid = false;
  while (rows.next()) {
    const std::optional<std::string> password = rows.getString("password");
    if (!password || password->empty()) continue;
    const std::string expected = sign(address, *password, when);
    if (expected.size() == mac.size() &&
        CRYPTO_memcmp(expected.data(), mac.data(), mac.size()) == 0)
      valid = true;
  }
  return valid;
}

}  // namespace oxmere
