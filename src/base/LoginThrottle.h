// Slows the guessing of passwords. Each failed log-in (or wrong current password)
// is kept for kWindow in kFile beside the game's key, under a keyed hash of the
// address tried (ASCII case ignored, the same for addresses that exist and those
// that do not) and of the client's network address. Past kClientFailures failures
// for one address from one client, that client waits before it may try the
// address again, twice as long after each further failure, up to kClientWaitCap.
// Other clients are held back only past kAddressFailures failures for the address
// from everyone, and then for kAddressWait at most: a hard lock-out would let
// anyone keep the umpire out. A known device (a browser that has logged in to the
// address before, by a signed cookie the web program checks) is a client of its
// own: only its own failures slow it, and the hold on everyone never reaches it,
// so nobody's guessing keeps it out. When the client is not known (no environment
// to read it from) everyone is that one client, so its wait, too, is kAddressWait
// at most. A refused attempt is not counted, and its password is not looked at.
// A failure dated after the clock (the clock has stepped back) counts as made now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/KeyFiles.h"

namespace oxmere {

class LoginThrottle {
 public:
  static const char* const kFile;
  static constexpr int64_t kWindow = 15 * 60 * 1000;
  static constexpr int kClientFailures = 5;
  static constexpr int64_t kClientFirstWait = 15 * 1000;
  static constexpr int64_t kClientWaitCap = 5 * 60 * 1000;
  static constexpr int kAddressFailures = 20;
  static constexpr int64_t kAddressWait = 30 * 1000;
  // The file keeps at most this many failures, the latest ones.
  static constexpr size_t kMaxEntries = 5000;

  // Who makes an attempt: the browser's known-device id, or its network address
  // (REMOTE_ADDR, "" when unknown).
  struct Client {
    std::string id;
    bool knownDevice = false;
  };

  // One attempt at `address` from `client` at wall-clock `now`. Holds the writers'
  // lock until it is destroyed, so attempts made at once are weighed one after
  // another, each seeing those before it.
  LoginThrottle(const std::string& address, const Client& client, int64_t now);

  // When the attempt may be made again; nullopt when it may be made now.
  std::optional<int64_t> refusedUntil() const;
  // The attempt failed: it counts from now on.
  void failed();
  // The attempt succeeded: this client's failures for the address are forgotten.
  void succeeded();

  // "Too many failed log-ins for this address: try again in 40 seconds." for a
  // wait until `until`.
  static std::string waitLine(int64_t until, int64_t now);

 private:
  struct Failure {
    std::string address;
    std::string client;
    int64_t time;
  };
  void write() const;

  // The attempt, set once
  KeyFileLock lock;
  std::string addressKey;
  std::string clientKey;
  bool clientKnown;
  bool knownDevice;
  int64_t now;
  // The failures within kWindow, oldest first
  std::vector<Failure> failures;
};

}  // namespace oxmere
