#include "base/LoginThrottle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "base/AsciiCase.h"
#include "base/GameSecret.h"
#include "base/KeyFiles.h"
#include "base/KeyFolder.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

const char* const LoginThrottle::kFolder = ".login-failures.d";
const char* const LoginThrottle::kFile = ".login-failures";
const char* const LoginThrottle::kUnrecordedLine =
    "Failed log-ins cannot be recorded now, so no password is checked: try again later.";

namespace {

const KeyFolder& folder() {
  static const KeyFolder failures(LoginThrottle::kFolder, LoginThrottle::kSweepInterval);
  return failures;
}

// Keyed, so that no name or line tells anybody: a typed address may well hold a
// password.
std::string keyOf(const char* what, const std::string& text) {
  return GameSecret::sign(std::string("login-failure|") + what + "|" + text).substr(0, 32);
}

// A file holding fewer lines that no longer count is only appended to.
constexpr size_t kRewriteAfter = 32;

IOException failure(const std::string& what, const std::string& path, int error) {
  return IOException("Cannot " + what + " " + path + ": " + std::strerror(error));
}

// Whether the file held open is still the one `path` names: a rewrite renames a
// new file over it.
bool stillNamed(const struct stat& held, const std::string& path) {
  struct stat named;
  return stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// Opens `path` (made when missing) and locks it. A rewrite puts a new file in
// under the name, so a lock taken on the file it replaced is taken again.
int openLocked(const std::string& path) {
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw failure("create", path, errno);
    struct stat held;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0) {
      const int error = errno;
      close(fd);
      throw failure("lock", path, error);
    }
    if (stillNamed(held, path)) return fd;
    close(fd);
  }
}

std::string readAll(int fd, const std::string& path) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure("read", path, errno);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Writes `text` at the end (`size`) of the locked file. A write cut short (a full
// disk) is taken back, so the file keeps whole lines.
void appendAt(int fd, size_t size, const std::string& text, const std::string& path) {
  int error = lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0 ? errno : writeAll(fd, text);
  if (error == 0) return;
  // Should this fail too, the next append starts on a line of its own.
  [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(size));
  throw failure("write", path, error);
}

std::string line(char kind, const std::string& client, int64_t time) {
  return std::string(1, kind) + " " + client + " " + std::to_string(time) + "\n";
}

// One line of an address's file: kind, client key, time.
struct Line {
  char kind;
  std::string client;
  int64_t time;
};
std::optional<Line> parseLine(const std::string& text) {
  std::istringstream fields(text);
  std::string kind, client, time, rest;
  if (!(fields >> kind >> client >> time) || (fields >> rest)) return std::nullopt;
  if (kind != "F" && kind != "S") return std::nullopt;
  const std::optional<int64_t> when = parseWhole<int64_t, NumberRule::kExact>(time);
  if (!when) return std::nullopt;
  return Line{kind[0], client, *when};
}

// Whether an address's file holds nothing that still counts at `now`: every write
// stamps the file with its last line's time, so that this reads no file.
bool spent(const struct stat& st, int64_t now) {
  return st.st_size == 0 || KeyFolder::timeOf(st) <= now - LoginThrottle::kWindow;
}

// Removes an address's file that holds nothing that counts, or a temporary file of
// a request killed in a rewrite. A file in use (its lock held) is left alone.
void sweepEntry(const std::string& name, int64_t now) {
  const std::string path = folder().path(name);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    if (leftByGoneProcess(name, name.substr(0, dot))) unlink(path.c_str());
    return;
  }
  struct stat named;
  if (stat(path.c_str(), &named) != 0 || !spent(named, now)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && stillNamed(held, path) &&
      spent(held, now))
    unlink(path.c_str());
  close(fd);
}

// Moves the failures an earlier version listed, "<address key> <client key>
// <time>" a line, into their addresses' files. Lines a move cut short has put there
// already are not added twice.
void carryOver(const std::string& text) {
  std::map<std::string, std::vector<std::string>> byAddress;
  std::istringstream lines(text);
  for (std::string entry; std::getline(lines, entry);) {
    std::istringstream fields(entry);
    std::string address, client, time;
    if (!(fields >> address >> client >> time)) continue;
    const std::optional<int64_t> when = parseWhole<int64_t, NumberRule::kExact>(time);
    // An address key is a name in the folder: hex digits, nothing else.
    if (!when || address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    byAddress[address].push_back(line('F', client, *when));
  }
  if (byAddress.empty()) return;
  folder().make();
  for (const auto& [address, added] : byAddress) {
    const std::string path = folder().path(address);
    const int fd = openLocked(path);
    const struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{fd};
    const std::string held = readAll(fd, path);
    std::set<std::string> there;
    std::istringstream old(held);
    for (std::string entry; std::getline(old, entry);) there.insert(entry + "\n");
    std::string text = held.empty() || held.back() == '\n' ? "" : "\n";
    int64_t last = 0;
    for (const std::string& entry : added) {
      if (there.count(entry)) continue;
      text += entry;
      last = std::max(last, parseLine(entry)->time);
    }
    if (!text.empty()) appendAt(fd, held.size(), text, path);
    if (last) KeyFolder::stamp(fd, last);
  }
}

}  // namespace

LoginThrottle::LoginThrottle(const std::string& address, const Client& client, int64_t now)
    : path(folder().path(keyOf("address", asciiLower(address)))),
      // A device id and a network address never share a key.
      clientKey(keyOf(client.knownDevice ? "device" : "client", client.id)),
      clientKnown(client.knownDevice || !client.id.empty()),
      knownDevice(client.knownDevice),
      now(now) {
  try {
    carryOverKeyFile(kFile, carryOver);
    folder().make();
    fd = openLocked(path);
    load();
  } catch (const IOException& e) {
    // Not this request's failure: the attempt is turned away unchecked instead.
    trouble = e.what();
  }
}

LoginThrottle::~LoginThrottle() {
  if (fd >= 0) close(fd);
}

void LoginThrottle::load() {
  const std::string text = readAll(fd, path);
  size = text.size();
  endsInNewline = text.empty() || text.back() == '\n';
  size_t lines = 0;
  bool dated = false;
  std::istringstream in(text);
  for (std::string entry; std::getline(in, entry);) {
    ++lines;
    const std::optional<Line> l = parseLine(entry);
    if (!l) continue;
    if (l->kind == 'S') {
      std::erase_if(failures, [&](const Failure& f) { return f.client == l->client; });
      continue;
    }
    // After the clock steps back, a failure it dates later was still made: it
    // counts from now, so it neither lapses nor holds anyone longer.
    dated = dated || l->time > now;
    const int64_t time = std::min(l->time, now);
    if (time > now - kWindow) failures.push_back({l->client, time});
  }
  spentLines = lines - failures.size();
  // Kept as made now, or the next attempt would take it as made then, and so on.
  if (dated) {
    try {
      rewrite("");
    } catch (const IOException&) {
      // Left to the next attempt: this one weighs it as made now all the same.
    }
  }
}

std::optional<int64_t> LoginThrottle::refusedUntil() const {
  int mine = 0, all = 0;
  int64_t lastMine = 0, lastAll = 0;
  for (const Failure& f : failures) {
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

bool LoginThrottle::recordFailure() {
  if (!trouble.empty()) return false;
  const std::string entry = line('F', clientKey, now);
  bool recorded = false;
  if (spentLines >= kRewriteAfter) {
    try {
      rewrite(entry);
      recorded = true;
    } catch (const IOException&) {
      // A rewrite needs room for the whole file; an append only for the line.
    }
  }
  if (!recorded) {
    try {
      append(entry);
    } catch (const IOException& e) {
      trouble = e.what();
      return false;
    }
  }
  failures.push_back({clientKey, now});
  folder().sweep(now, [this](const std::string& name) { sweepEntry(name, now); });
  return true;
}

void LoginThrottle::succeeded() {
  if (fd < 0) return;
  if (recordedAt >= 0) {
    // Turns the attempt's own line into a success in place: that takes no room
    // on the disk, so a full one still lets the failure be taken back.
    if (pwrite(fd, "S", 1, recordedAt) == 1) KeyFolder::stamp(fd, now);
    return;
  }
  if (std::none_of(failures.begin(), failures.end(),
                   [this](const Failure& f) { return f.client == clientKey; }))
    return;
  try {
    append(line('S', clientKey, now));
  } catch (const IOException&) {
    // The failures then count on until they lapse: a wait, never a wrong log-in.
  }
}

void LoginThrottle::append(const std::string& entry) {
  const std::string text = endsInNewline ? entry : "\n" + entry;
  appendAt(fd, size, text, path);
  recordedAt = static_cast<int64_t>(size + text.size() - entry.size());
  size += text.size();
  endsInNewline = true;
  KeyFolder::stamp(fd, now);
}

void LoginThrottle::rewrite(const std::string& extra) {
  std::string text;
  for (const Failure& f : failures) text += line('F', f.client, f.time);
  const std::string temp = path + "." + std::to_string(getpid());
  const int next = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (next < 0) throw failure("create", temp, errno);
  // Locked before it takes the name, so a request that opens the name from then on
  // waits for this one.
  int error = flock(next, LOCK_EX) != 0 ? errno : writeAll(next, text + extra);
  if (error == 0) {
    KeyFolder::stamp(next, now);
    if (rename(temp.c_str(), path.c_str()) != 0) error = errno;
  }
  if (error != 0) {
    close(next);
    unlink(temp.c_str());
    throw failure("write", path, error);
  }
  close(fd);
  fd = next;
  size = text.size() + extra.size();
  endsInNewline = true;
  spentLines = 0;
  if (!extra.empty()) recordedAt = static_cast<int64_t>(text.size());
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
