// The signed log-in token that the "authpw" cookie and hidden field carry in place
// of the password: "<expiry>.<hmac>", the expiry in wall-clock milliseconds and the
// HMAC-SHA256 (hex) over the address, the expiry and the password stored for the
// address. The key is a random secret in a file beside config.xml, created with
// mode 0600 on first use. A token dies at its expiry or when the password changes.
#pragma once

#include <cstdint>
#include <string>

namespace oxmere {

class LoginToken {
 public:
  LoginToken() = delete;

  // As long as the log-in cookie lives: eight hours.
  static constexpr int64_t kLifetime = 28800000;
  // The key file, in the working folder (the game folder, beside config.xml).
  static const char* const kSecretFile;

  // A token for `address` whose stored password is `password`, valid until `expiry`.
  static std::string make(const std::string& address, const std::string& password, int64_t expiry);
  // Whether `token` was made for `address` and a password the players table holds
  // for it now, and has not expired at `now`.
  static bool check(const std::string& address, const std::string& token, int64_t now);
  // HMAC-SHA256 (hex) of `message` under the same key, for other values the web
  // program hands out and must recognise as its own when they come back.
  static std::string mac(const std::string& message);

 private:
  static std::string sign(const std::string& address, const std::string& password,
                          const std::string& expiry);
  // The key, read from kSecretFile or made and stored there when the file is missing.
  static const std::string& secret();
};

}  // namespace oxmere
