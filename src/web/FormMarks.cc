#include "web/FormMarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "base/Fnv1a.h"
#include "base/KeyFiles.h"
#include "base/WholeNumber.h"
#include "exceptions/IOException.h"

namespace oxmere {

const char* const FormMarks::kFile = ".form-marks";
const char* const FormMarks::kLockFile = ".form-marks.lock";

namespace {

// Each mark's own lock is one of the bytes after byte 0 (which once guarded the
// list, now written under the key files' lock).
constexpr off_t kMarkBytes = 1 << 16;

int openLockFile() {
  const int fd = open(FormMarks::kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw IOException(std::string("Cannot open ") + FormMarks::kLockFile + ": " +
                      std::strerror(errno));
  return fd;
}

// An open-file-description lock: it belongs to this descriptor, not to the process,
// so no other descriptor of the file closed elsewhere can drop it, and it goes when
// the descriptor closes or the process ends.
void lockByte(int fd, off_t at) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    throw IOException(std::string("Cannot lock ") + FormMarks::kLockFile + ": " +
                      std::strerror(error));
  }
}

off_t byteOf(const std::string& mark) {
  return 1 + static_cast<off_t>(Fnv1a().add(mark).value() % kMarkBytes);
}

struct Entry {
  int64_t expiry;
  std::string mark;
  std::string next;
};

// The entries of the list; a line that is not one is passed over.
std::vector<Entry> entries() {
  std::vector<Entry> found;
  std::istringstream lines(readKeyFile(FormMarks::kFile));
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::optional<int64_t> expiry =
        parseWhole<int64_t, NumberRule::kExact>(line.substr(0, blank));
    if (!expiry) continue;
    const size_t second = line.find(' ', blank + 1);
    found.push_back({*expiry, line.substr(blank + 1, second - blank - 1),
                     second == std::string::npos ? "" : line.substr(second + 1)});
  }
  return found;
}

bool plain(const std::string& text) { return text.find_first_of(" \n") == std::string::npos; }

// An entry as a line of the list; a next step that would break the line is left out.
std::string entryLine(int64_t expiry, const std::string& mark, const std::string& next) {
  return std::to_string(expiry) + " " + mark + (next.empty() || !plain(next) ? "" : " " + next) +
         "\n";
}

// The list without `mark` and the entries expired at `now`, as the file's text.
std::string kept(const std::string& mark, int64_t now) {
  std::string text;
  for (const Entry& e : entries())
    if (e.expiry > now && e.mark != mark) text += entryLine(e.expiry, e.mark, e.next);
  return text;
}

}  // namespace

FormMarks::Hold::Hold(const std::string& mark) : fd(openLockFile()) { lockByte(fd, byteOf(mark)); }

FormMarks::Hold::~Hold() { close(fd); }

bool FormMarks::used(const std::string& mark, int64_t now) {
  return nextStep(mark, now).has_value();
}

std::optional<std::string> FormMarks::nextStep(const std::string& mark, int64_t now) {
  // No lock: the list is replaced whole by a rename, so a reader sees the old list
  // or the new one, and only the holder of a mark's lock adds that mark.
  for (const Entry& e : entries())
    if (e.mark == mark && e.expiry > now) return e.next;
  return std::nullopt;
}

void FormMarks::use(const std::string& mark, int64_t expiry, int64_t now, const std::string& next) {
  if (mark.empty() || !plain(mark)) return;
  const KeyFileLock lock;
  replaceKeyFile(kFile, kept(mark, now) + entryLine(expiry, mark, next));
}

void FormMarks::release(const std::string& mark, int64_t now) {
  const KeyFileLock lock;
  replaceKeyFile(kFile, kept(mark, now));
}

}  // namespace oxmere
