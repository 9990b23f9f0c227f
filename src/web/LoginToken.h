// The signed log-in token that the "authpw" cookie and hidden field carry in place
// of the password: "<expiry>.<pid>.<hmac>", the expiry in wall-clock milliseconds,
// the id of the player row logged in to, and the HMAC-SHA256 (hex, GameSecret) over
// the address, "<expiry>.<pid>" and the password stored for the address. The id
// only finds the row: the players table has no index on the address, so finding
// it by the address reads every row, at every request. A token of an earlier
// version, "<expiry>.<hmac>" signed over the expiry alone, is still taken until it
// expires. A token dies at its expiry, when the password changes,
// or when its user logs out: log-out puts an empty file named for the token into
// kEndedFolder beside the key, so a copy kept elsewhere no longer logs in. Every
// request looks for its token's one name there, so the check costs the same
// however many log-ins have ended; a log-out removes the expired ones (sweeping
// the folder at most once in ten minutes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oxmere {

class LoginToken {
 public:
  LoginToken() = delete;

  // As long as the log-in cookie lives: eight hours.
  static constexpr int64_t kLifetime = 28800000;
  // The key file (GameSecret::kFile), in the game folder.
  static const char* const kSecretFile;
  // The tokens ended by log-out before their expiry: one empty file each (mode
  // 0600), named "<expiry>-<keyed hash of the token>", in a folder (mode 0700)
  // beside the key.
  static const char* const kEndedFolder;
  // The list of ended tokens, one a line, that earlier versions kept beside the
  // key: still read while it is there, and moved into kEndedFolder by the next
  // log-out.
  static const char* const kEndedFile;

  // A token for `address` whose stored password, in the player row `pid`, is
  // `password`, valid until `expiry`.
  static std::string make(int pid, const std::string& address, const std::string& password,
                          int64_t expiry);
  // Whether `token` was made for `address` and a password the players table holds
  // for it now, has not expired at `now` and has not been ended. The row the token
  // names is read first; only a token it does not bear out (of an earlier version,
  // or of a row whose address or password changed) is held against every row of
  // the address.
  static bool check(const std::string& address, const std::string& token, int64_t now);
  // Ends `token` for good (log-out); entries expired at `now` are dropped on the
  // way, unless the folder was swept in the last ten minutes.
  static void end(const std::string& token, int64_t now);
  // Whether `token` has been ended. IOException when that cannot be told.
  static bool ended(const std::string& token);

 private:
  // `stamp`: what the token holds before its signature.
  static std::string sign(const std::string& address, const std::string& password,
                          const std::string& stamp);
  // The token's expiry, when it has the token's shape.
  static std::optional<int64_t> expiryOf(const std::string& token);
};

}  // namespace oxmere
