#include "base/LoginThrottle.h"

#include <algorithm>
#include <sstream>

#include "base/AsciiCase.h"
#include "base/GameSecret.h"
#include "base/WholeNumber.h"

namespace oxmere {

const char* const LoginThrottle::kFile = ".login-failures";

namespace {

// Keyed, so the file names nobody: a typed address may well hold a password.
std::string keyOf(const char* what, const std::string& text) {
  return GameSecret::sign(std::string("login-failure|") + what + "|" + text).substr(0, 32);
}

}  // namespace

LoginThrottle::LoginThrottle(const std::string& address, const Client& client, int64_t now)
    : addressKey(keyOf("address", asciiLower(address))),
      // A device id and a network address never share a key.
      clientKey(keyOf(client.knownDevice ? "device" : "client", client.id)),
      clientKnown(client.knownDevice || !client.id.empty()),
      knownDevice(client.knownDevice),
      now(now) {
  std::istringstream lines(readKeyFile(kFile));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string a, c, t;
    if (!(fields >> a >> c >> t)) continue;
    const std::optional<int64_t> time = parseWhole<int64_t, NumberRule::kExact>(t);
    // After the clock steps back, a failure it dates later was still made: it is
    // kept, and counts from now, so it neither lapses nor holds anyone longer.
    if (time && *time > now - kWindow) failures.push_back({a, c, std::min(*time, now)});
  }
  std::stable_sort(failures.begin(), failures.end(),
                   [](const Failure& x, const Failure& y) { return x.time < y.time; });
}

std::optional<int64_t> LoginThrottle::refusedUntil() const {
  int mine = 0, all = 0;
  int64_t lastMine = 0, lastAll = 0;
  for (const Failure& f : failures) {
    if (f.address != addressKey) continue;
    ++all;
    lastAll = std::max(lastAll, f.time);
    if (f.client != clientKey) continue;
    ++mine;
    lastMine = std::max(lastMine, f.time);
  }
  int64_t until = 0;
  if (mine >= kClientFailures) {
    int64_t wait = kClientFirstWait;
    for (int i = kClientFailures; i < mine && wait < kClientWaitCap; ++i) wait *= 2;
    until = lastMine + std::min(wait, clientKnown ? kClientWaitCap : kAddressWait);
  }
  if (all >= kAddressFailures && !knownDevice) until = std::max(until, lastAll + kAddressWait);
  if (until <= now) return std::nullopt;
  return until;
}

void LoginThrottle::failed() {
  failures.push_back({addressKey, clientKey, now});
  if (failures.size() > kMaxEntries)
    failures.erase(failures.begin(), failures.end() - static_cast<ptrdiff_t>(kMaxEntries));
  write();
}

void LoginThrottle::succeeded() {
  const size_t before = failures.size();
  std::erase_if(failures, [this](const Failure& f) {
    return f.address == addressKey && f.client == clientKey;
  });
  if (failures.size() != before) write();
}

void LoginThrottle::write() const {
  std::string text;
  for (const Failure& f : failures)
    text += f.address + " " + f.client + " " + std::to_string(f.time) + "\n";
  replaceKeyFile(kFile, text);
}

std::string LoginThrottle::waitLine(int64_t until, int64_t now) {
  const int64_t seconds = std::max<int64_t>(1, (until - now + 999) / 1000);
  std::string wait;
  if (seconds < 60) {
    wait = std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  } else {
    const int64_t minutes = (seconds + 59) / 60;
    wait = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return "Too many failed log-ins for this address: try again in " + wait + ".";
}

}  // namespace oxmere
