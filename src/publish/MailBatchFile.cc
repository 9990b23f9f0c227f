#include "publish/MailBatchFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Files.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"
#include "store/DatabaseBackend.h"

namespace oxmere {

namespace {

// The states of a batch's files, and what moves it on:
//
//   claimed   NAME.flags.pending, empty and locked        store(): link
//   written   + NAME.tmp.XXXXXX, the batch whole          store(): written, synced
//   recorded  the pending record names the temporary file  store(): in the transaction
//   committed the transaction's COMMIT has returned        store()
//   placed    NAME is the batch                           store(): link or rename
//   done      NAME.flags is the record; nothing pending   store(): rename
//
// A maker stopped anywhere leaves its pending record unlocked. Up to "recorded"
// nothing was committed; from "committed" on, NAME stands for the batch once
// placed. recover() tells them apart by the files alone: a record cut short was
// never committed; a whole one whose temporary file is still there (and is not
// NAME) was not placed, and giving back what it names is right whether or not its
// transaction committed; one whose batch is in place is finished.

constexpr const char* kPendingSuffix = ".flags.pending";

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string within(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + (folder.ends_with("/") ? "" : "/") + name;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

[[noreturn]] void fail(const std::string& what, int error) {
  throw IOException(what + ": " + std::strerror(error));
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  for (dirent* entry; (entry = ::readdir(dir));) names.push_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // the same order every time
  return names;
}

// "NAME.tmp.XXXXXX" and "NAME.flags.pending.tmp.XXXXXX": a maker's temporary files.
bool temporaryOf(const std::string& name, const std::string& of) {
  return name.size() == of.size() + 11 && name.starts_with(of + ".tmp.");
}

// A new file beside `beside` that only its writer knows of, readable by its owner
// alone; IOException naming the batch `batch` when the folder refuses it.
int temporary(const std::string& beside, const std::string& batch, std::string& made) {
  const int fd = temporaryBeside(beside, made);
  if (fd < 0) fail("cannot write " + batch, errno);
  return fd;
}

// The owner (when run as root) and group of the folder, and read and write for
// that group where it may write the folder, as the web server's group may write
// the game folder. Best effort: a group the writer cannot give stays its own,
// and then the group gets nothing.
void giveToFolder(int fd, const std::string& folder) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return;
  const uid_t owner = ::geteuid() == 0 && dir.st_uid != 0 ? dir.st_uid : static_cast<uid_t>(-1);
  if (::fchown(fd, owner, dir.st_gid) != 0) (void)::fchown(fd, owner, static_cast<gid_t>(-1));
  struct stat file {};
  mode_t mode = 0600;
  if (::fstat(fd, &file) == 0 && file.st_gid == dir.st_gid && (dir.st_mode & S_IWGRP) &&
      (dir.st_mode & S_IXGRP) && !(dir.st_mode & S_IWOTH))
    mode |= 0060;
  ::fchmod(fd, mode);
}

void undoAll(const MailFlags::Record& record) {
  std::vector<const MailFlags::Message*> all;
  for (const MailFlags::Message& m : record.messages) all.push_back(&m);
  MailFlags::undo(all);
}

// The temporary files of NAME left by stopped makers (its batch's, its claim's).
// Only for a caller that holds NAME's pending record locked, or found it gone:
// no maker of NAME is at work then.
void removeTemporaries(const std::string& folder, const std::string& name) {
  for (const std::string& entry : namesIn(folder)) {
    if (temporaryOf(entry, name) || temporaryOf(entry, name + kPendingSuffix))
      ::unlink(within(folder, entry).c_str());
  }
}

// Finishes or clears the batch NAME whose pending record is unlocked; nullopt
// when there is nothing to do (its maker is at work, or it is gone).
std::optional<std::string> recoverOne(const std::string& folder, const std::string& name) {
  const std::string batch = within(folder, name);
  const std::string pending = MailBatchFile::pendingPath(batch);
  const int fd = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;  // its maker is at work
  struct stat held {}, there{};
  if (::fstat(fd, &held) != 0 || ::lstat(pending.c_str(), &there) != 0 ||
      held.st_ino != there.st_ino || held.st_dev != there.st_dev)
    return std::nullopt;  // finished or cleared meanwhile by another run
  // A read that fails leaves the text cut short, which counts as a record cut short.
  std::string text;
  (void)readAll(fd, text);
  std::optional<MailFlags::Record> record;
  if (MailFlags::isWhole(text)) {
    try {
      record = MailFlags::read(text);
    } catch (const IOException&) {
      // Not a record this program wrote whole: as one cut short.
    }
  }
  if (!record || record->pendingBatch.empty() ||
      record->pendingBatch.find('/') != std::string::npos) {
    // Cut short before its transaction could commit: nothing was stored.
    removeTemporaries(folder, name);
    ::unlink(pending.c_str());
    return "The making of the mail batch '" + batch +
           "' was stopped before anything of it was stored; what it left was cleared.";
  }
  const std::string made = within(folder, record->pendingBatch);
  const bool placed = (pathExists(batch) || pathExists(batch + ".sent")) &&
                      (!pathExists(made) || sameFile(made, batch));
  if (placed) {
    ::unlink(made.c_str());
    if (::rename(pending.c_str(), MailBatchFile::flagsPath(batch).c_str()) != 0)
      fail("cannot put the record of the mail batch " + batch + " in place", errno);
    return "The mail batch '" + batch +
           "' was stored, but its making was stopped before its record of mail flags was "
           "put beside it; the record is in place now.";
  }
  undoAll(*record);
  removeTemporaries(folder, name);
  ::unlink(pending.c_str());
  return "The making of the mail batch '" + batch +
         "' was stopped before the batch was put in place; it was cleared, and what it had "
         "marked as mailed was given back, so the next Generate Mail holds its players again.";
}

}  // namespace

void MailBatchFile::store(const std::string& path, const std::string& batch, Placing placing,
                          bool handOver, const std::function<MailFlags::Record()>& made) {
  const std::string folder = folderOf(path);
  const std::string pending = pendingPath(path);
  // The claim: a record locked before anyone can see it, so a run that finds it
  // unlocked knows its maker has stopped.
  std::string claim;
  const int fd = temporary(pending, path, claim);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_EX) != 0 || ::link(claim.c_str(), pending.c_str()) != 0) {
    const int error = errno;
    ::unlink(claim.c_str());
    if (error == EEXIST)
      throw IOException("The mail file '" + path +
                        "' is being made by another run now; choose another name, or try again "
                        "once it is done.");
    fail("cannot write " + path, error);
  }
  ::unlink(claim.c_str());
  if (handOver) giveToFolder(fd, folder);

  // Everything after the claim that fails before the commit leaves no trace.
  std::string temp;
  const auto drop = [&] {
    if (!temp.empty()) ::unlink(temp.c_str());
    ::unlink(pending.c_str());
  };
  try {
    const int out = temporary(path, path, temp);
    int error = writeAll(out, batch);
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (handOver) giveToFolder(out, folder);
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) fail("cannot write " + path, error);
  } catch (...) {
    drop();
    throw;
  }

  MailFlags::Record record;
  try {
    DatabaseBackend::transaction([&] {
      record = made();
      record.pendingBatch = baseOf(temp);
      const int error = writeAll(fd, MailFlags::write(record));
      if (error != 0 || ::fsync(fd) != 0)
        fail("cannot write the record of mail flags of " + path, error ? error : errno);
    });
  } catch (...) {
    // A connection lost as the transaction committed may have stored it: the
    // files stay for recover(), which gives back what may have been stored.
    if (!DatabaseBackend::outcomeUnknown()) drop();
    throw;
  }

  const bool put = placing == Placing::kNew ? ::link(temp.c_str(), path.c_str()) == 0
                                            : ::rename(temp.c_str(), path.c_str()) == 0;
  if (!put) {
    const int error = errno;
    try {
      undoAll(record);
      drop();
    } catch (...) {
      // The database is gone too: recover() gives it back later.
    }
    if (error == EEXIST)
      throw IOException("The mail file '" + path +
                        "' was made by another run meanwhile; choose another name.");
    fail("cannot write " + path, error);
  }
  if (placing == Placing::kNew) ::unlink(temp.c_str());
  if (::rename(pending.c_str(), flagsPath(path).c_str()) != 0)
    fail("the mail batch " + path +
             " is stored, but its record of mail flags cannot be put beside it (the next "
             "Generate Mail does it)",
         errno);
}

std::vector<std::string> MailBatchFile::recover(const std::string& folder) {
  std::vector<std::string> lines;
  const std::string suffix = kPendingSuffix;
  for (const std::string& entry : namesIn(folder)) {
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) {
      if (auto line = recoverOne(folder, entry.substr(0, entry.size() - suffix.size())))
        lines.push_back(*line);
    } else if (const size_t at = entry.rfind(suffix + ".tmp.");
               at != std::string::npos && temporaryOf(entry, entry.substr(0, at + suffix.size()))) {
      // A claim its maker never linked: empty, and unlocked once that maker is gone.
      const std::string claim = within(folder, entry);
      const int fd = ::open(claim.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(claim.c_str());
      ::close(fd);
    }
  }
  return lines;
}

}  // namespace oxmere
