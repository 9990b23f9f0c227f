// Slows the guessing of passwords. Each failed log-in (or wrong current password)
// is kept for kWindow under a keyed hash of the client's network address, in the
// file of the address tried (a keyed hash of it, ASCII case ignored, the same for
// addresses that exist and those that do not) in kFolder beside the game's key.
// Past kClientFailures failures for one address from one client, that client
// waits before it may try the address again, twice as long after each further
// failure, up to kClientWaitCap. Other clients are held back only past
// kAddressFailures failures for the address from everyone, and then for
// kAddressWait at most: a hard lock-out would let anyone keep the umpire out. A
// known device (a browser that has logged in to the address before, by a signed
// cookie the web program checks) is a client of its own: only its own failures
// slow it, and the hold on everyone never reaches it, so nobody's guessing keeps
// it out. When the client is not known (no environment to read it from) everyone
// is that one client, so its wait, too, is kAddressWait at most. A refused
// attempt is not counted, and its password is not looked at. A failure dated
// after the clock (the clock has stepped back) counts as made now.
//
// An attempt is counted as failed before its password is looked at
// (recordFailure), and succeeded() takes that back: a password whose failure could
// not be kept is never checked, so a full disk cannot tell a guesser right from
// wrong. One address's attempts are weighed one after another under its file's
// own lock; no other address's, and nothing else beside the key, waits for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxmere {

class LoginThrottle {
 public:
  // One file per address tried, "<address key>", of lines "F <client key> <time>"
  // (a failure) and "S <client key> <time>" (a success: that client's lines before
  // it are forgotten), appended; a file whose last line is older than kWindow is
  // swept out, at most kSweepInterval after.
  static const char* const kFolder;
  // The one list of failures an earlier version kept: carried over into kFolder
  // by the first attempt that finds it.
  static const char* const kFile;
  static constexpr int64_t kWindow = 15 * 60 * 1000;
  static constexpr int kClientFailures = 5;
  static constexpr int64_t kClientFirstWait = 15 * 1000;
  static constexpr int64_t kClientWaitCap = 5 * 60 * 1000;
  static constexpr int kAddressFailures = 20;
  static constexpr int64_t kAddressWait = 30 * 1000;
  static constexpr int64_t kSweepInterval = 60 * 1000;
  // What an attempt that cannot be recorded is told, whatever its password.
  static const char* const kUnrecordedLine;

  // Who makes an attempt: the browser's known-device id, or its network address
  // (REMOTE_ADDR, "" when unknown).
  struct Client {
    std::string id;
    bool knownDevice = false;
  };

  // One attempt at `address` from `client` at wall-clock `now`. Holds the
  // address's lock until it is destroyed, so attempts at one address made at once
  // are weighed one after another, each seeing those before it. A record that
  // cannot be read or written is no failure here: recordFailure says so.
  LoginThrottle(const std::string& address, const Client& client, int64_t now);
  ~LoginThrottle();
  LoginThrottle(const LoginThrottle&) = delete;
  LoginThrottle& operator=(const LoginThrottle&) = delete;

  // When the attempt may be made again; nullopt when it may be made now.
  std::optional<int64_t> refusedUntil() const;
  // Counts the attempt as failed from now on; call it before the password is
  // looked at. False when that cannot be written (problem() says why): the
  // password must then not be checked at all.
  [[nodiscard]] bool recordFailure();
  // The attempt succeeded: this client's failures for the address, the one just
  // recorded too, are forgotten. When that cannot be written (a full disk), the
  // attempt stays counted as failed.
  void succeeded();
  // Why the attempt cannot be recorded, naming the file and the cause; "" while it can.
  const std::string& problem() const { return trouble; }

  // "Too many failed log-ins for this address: try again in 40 seconds." for a
  // wait until `until`.
  static std::string waitLine(int64_t until, int64_t now);

 private:
  struct Failure {
    std::string client;
    int64_t time;
  };
  void load();
  void append(const std::string& line);
  void rewrite(const std::string& extra);

  // The attempt, set once
  std::string path;
  std::string clientKey;
  bool clientKnown;
  bool knownDevice;
  int64_t now;
  // The address's file, locked while the object lives, and what it holds
  int fd = -1;
  std::string trouble;
  std::vector<Failure> failures;  // within kWindow, in the file's order
  size_t size = 0;                // of the file, in bytes
  bool endsInNewline = true;      // false after an append cut short
  size_t spentLines = 0;          // lines that no longer count, until a rewrite
  int64_t recordedAt = -1;        // this attempt's line's offset, once recorded
};

}  // namespace oxmere
