// The game's secret key and the signatures made with it. The key is random bytes
// kept in a file beside config.xml (created with mode 0600 on first use, the same
// key for every later request); log-in tokens and form tokens are HMAC-SHA256
// signatures under it, so nobody without the file can make one.
#pragma once

#include <cstddef>
#include <string>

namespace oxmere {

class GameSecret {
 public:
  GameSecret() = delete;

  // The key file, in the working folder (the game folder, beside config.xml).
  static const char* const kFile;

  // HMAC-SHA256 of `message` under the game's key, as lower-case hex.
  static std::string sign(const std::string& message);
  // The same under a given key: what the game's own signature is, for a caller
  // that has read the key file itself.
  static std::string signWith(const std::string& key, const std::string& message);
  // Whether two signatures are the same, in a time that does not tell where they differ.
  static bool same(const std::string& a, const std::string& b);
  // The key, read from kFile, or made and stored there when the file is missing.
  static const std::string& key();
  // `bytes` bytes from the system's random source, as lower-case hex: a new
  // secret or id that nobody can guess.
  static std::string randomHex(size_t bytes);
};

}  // namespace oxmere
