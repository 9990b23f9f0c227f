#include "web/FormMarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Files.h"
#include "base/Fnv1a.h"
#include "base/KeyFiles.h"
#include "base/KeyFolder.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

const char* const FormMarks::kFolder = ".form-marks.d";
const char* const FormMarks::kFile = ".form-marks";
const char* const FormMarks::kLockFile = ".form-marks.lock";

namespace {

// Each mark's own lock is one of the bytes after byte 0 (which once guarded the
// list).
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

const KeyFolder& folder() {
  static const KeyFolder marks(FormMarks::kFolder, FormMarks::kSweepInterval);
  return marks;
}

IOException failure(const char* what, int error) {
  return IOException(std::string("Cannot ") + what + " " + FormMarks::kFolder + ": " +
                     std::strerror(error));
}

// A mark names a file: lower-case hex, as the form tokens carry it, and nothing else.
void requireMark(const std::string& mark) {
  if (mark.empty() || mark.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw IOException(std::string("Cannot list a form mark in ") + FormMarks::kFolder +
                      ": it is not one");
}

std::string entryName(const std::string& mark, int64_t expiry) {
  return std::to_string(expiry) + "-" + mark;
}

// Removes a mark whose form cannot act any more; any other name is left alone.
void sweepEntry(const std::string& name, int64_t now) {
  const size_t dash = name.find('-');
  if (dash == std::string::npos) return;
  const std::optional<int64_t> expiry =
      parseWhole<int64_t, NumberRule::kExact>(name.substr(0, dash));
  if (expiry && *expiry <= now - FormMarks::kSweepInterval)
    unlink(folder().path(name).c_str());
}

}  // namespace

FormMarks::Hold::Hold(const std::string& mark) : fd(openLockFile()) { lockByte(fd, byteOf(mark)); }

FormMarks::Hold::~Hold() { close(fd); }

bool FormMarks::fresh(int64_t made, int64_t now) {
  return now < made + kLifetime && made < now + kLifetime;
}

std::optional<std::string> FormMarks::nextStep(const std::string& mark, int64_t expiry) {
  requireMark(mark);
  const int fd = open(folder().path(entryName(mark, expiry)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw failure("read", errno);
  }
  std::string text;
  const int error = readAll(fd, text);
  close(fd);
  if (error != 0) throw failure("read", error);
  // A step cut short (the writer killed) is no step; the mark is used all the same.
  if (text.empty() || text.back() != '\n') return "";
  text.pop_back();
  return text;
}

void FormMarks::use(const std::string& mark, int64_t expiry, int64_t now,
                    const std::string& next) {
  requireMark(mark);
  try {
    // Its forms can no longer act (they carry no time): the list is only litter.
    carryOverKeyFile(kFile, [](const std::string&) {});
  } catch (const IOException&) {
    // Left for the next post.
  }
  folder().make();
  const std::string path = folder().path(entryName(mark, expiry));
  bool created = true;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) throw failure("write", errno);
  int error = writeAll(fd, (next.find('\n') == std::string::npos ? next : "") + "\n");
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  if (error == 0 && created) {
    // The new name, too, must outlast a power cut before anything is stored.
    try {
      folder().sync();
    } catch (const IOException&) {
      error = errno != 0 ? errno : EIO;
    }
  }
  if (error != 0) {
    // A mark that is not surely listed is not listed at all: its post stores nothing.
    if (created) unlink(path.c_str());
    throw failure("write", error);
  }
  folder().sweep(now, [now](const std::string& name) { sweepEntry(name, now); });
}

void FormMarks::release(const std::string& mark, int64_t expiry) {
  requireMark(mark);
  if (unlink(folder().path(entryName(mark, expiry)).c_str()) != 0 && errno != ENOENT)
    throw failure("remove a mark from", errno);
}

}  // namespace oxmere
