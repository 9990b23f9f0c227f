// A browser that has logged in to an address before: a known device. After a
// successful log-in the browser gets a long-lived cookie for that address,
// "<expiry>.<id>.<hmac>": the expiry in wall-clock milliseconds, the device's
// random id, and the HMAC-SHA256 (GameSecret) over the address (ASCII case
// ignored), the id and the expiry. A log-in from a browser that carries one is
// weighed by its own failures alone (LoginThrottle), so nobody else's guessing
// holds it back. The cookie logs nobody in and is no password: it only tells that
// this browser once knew the address's password. Forged, altered, expired, or made
// for another address, it counts as none. Replacing the game's key voids them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace oxmere {

class KnownDevice {
 public:
  KnownDevice() = delete;

  // A year: the umpire's own browser stays known across a whole game.
  static constexpr int64_t kLifetime = 365LL * 24 * 3600 * 1000;
  // A browser keeps at most this many, one per address it logged in to; past it
  // the oldest go, so that a browser many players share keeps its cookies small.
  static constexpr size_t kMaxPerBrowser = 8;
  // Every such cookie's name starts so.
  static const char* const kCookiePrefix;

  // The cookie's name for `address`: kCookiePrefix and a keyed hash of the address
  // (ASCII case ignored), so that no name tells the address.
  static std::string cookieName(const std::string& address);
  // A new device's id: random, nobody can guess it.
  static std::string freshId();
  // The cookie's value for device `id` at `address`, valid until `expiry`.
  static std::string make(const std::string& address, const std::string& id, int64_t expiry);
  // The device's id when `cookie` is one this game made for `address` and it has
  // not expired at `now`.
  static std::optional<std::string> check(const std::string& address, const std::string& cookie,
                                          int64_t now);
  // The expiry a cookie's value states, unchecked: which of a browser's to drop first.
  static std::optional<int64_t> expiryOf(const std::string& cookie);

 private:
  static std::string sign(const std::string& address, const std::string& id,
                          const std::string& expiry);
};

}  // namespace oxmere
