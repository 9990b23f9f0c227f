#include "base/StagedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/Files.h"
#include "base/PageFile.h"
#include "exceptions/IOException.h"

namespace oxmere {

namespace {

[[noreturn]] void fail(const std::string& what, int err) {
  throw IOException(what + ": " + std::strerror(err));
}

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::string nameOf(const std::string& absolute) { return absolute.substr(absolute.rfind('/') + 1); }

// The folder as an absolute path with its links resolved. A folder that does not
// exist yet is named through its parent, which must.
std::string resolve(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = ".";
  if (std::optional<std::string> real = realPath(folder)) return *real;
  const int missing = errno;
  const size_t slash = folder.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : folder.substr(0, slash);
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  std::optional<std::string> realParent = realPath(parent);
  if (!realParent || name == "." || name == "..") fail("cannot find the folder " + folder, missing);
  return (*realParent == "/" ? "" : *realParent) + "/" + name;
}

// Removes what a killed or earlier writer left at `path`. Files there may be
// beyond this writer (the console run as root left a folder the web server's user
// cannot empty): such a leftover is moved aside, so that publishing goes on, and
// named on standard error for the umpire to remove.
void clearLeftover(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (!error) return;
  const std::string aside =
      path + ".left-" + std::to_string(::time(nullptr)) + "-" + std::to_string(::getpid());
  if (::rename(path.c_str(), aside.c_str()) != 0) fail("cannot remove " + path, error.value());
  std::fprintf(stderr, "vantrel: cannot remove %s (%s); it is kept as %s\n", path.c_str(),
               error.message().c_str(), aside.c_str());
}

// The names in an open folder but "." and "..", in byte order; closes the folder.
std::vector<std::string> readNames(DIR* dir) {
  std::vector<std::string> names;
  for (dirent* entry; (entry = ::readdir(dir));) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Names in a folder, in byte order so that carrying over is the same every run.
std::vector<std::string> entriesOf(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return {};
    fail("cannot read the folder " + folder, errno);
  }
  return readNames(dir);
}

// Syncs a folder's entries to disk: a switch must not outlive a crash as a folder
// whose files were never written. Best effort, as a folder may refuse it.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void carry(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // removed meanwhile: nothing to keep
    fail("cannot carry over " + from, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0 || ::chmod(to.c_str(), st.st_mode & 07777) != 0)
      fail("cannot carry over " + from, errno);
    for (const std::string& name : entriesOf(from)) carry(from + "/" + name, to + "/" + name);
  } else if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || ::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()))
      fail("cannot carry over " + from, errno);
  } else if (S_ISREG(st.st_mode)) {
    // A link costs nothing; where the system refuses one (another user's file,
    // under protected hard links) a copy does the same.
    if (::link(from.c_str(), to.c_str()) == 0) return;
    std::error_code error;
    std::filesystem::copy_file(from, to, error);
    if (!error && ::chmod(to.c_str(), st.st_mode & 07777) != 0)
      error = std::error_code(errno, std::generic_category());
    if (error) fail("cannot carry over " + from, error.value());
  }
  // Other kinds of file (sockets, devices) have no business among pages.
}

// Names in an open folder, in byte order.
std::vector<std::string> entriesAt(int folder, const std::string& shown) {
  const int fd = ::dup(folder);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "vantrel: cannot read the folder %s (%s)\n", shown.c_str(),
                 std::strerror(errno));
    return {};
  }
  ::rewinddir(dir);  // the duplicate shares its reading position with `folder`
  return readNames(dir);
}

void cannotGive(const std::string& shown, uid_t uid, gid_t gid) {
  std::fprintf(stderr, "vantrel: cannot give %s to user %u, group %u (%s)\n", shown.c_str(),
               static_cast<unsigned>(uid), static_cast<unsigned>(gid), std::strerror(errno));
}

// Gives the open folder `folder`, and everything below it, to `uid` and `gid`,
// keeping every mode (changing the owner clears the set-group-ID bit of a folder
// and the set-ID bits of a file). Run as root on a folder whose owner may replace
// any name in it meanwhile, so it works through descriptors and never follows a
// symbolic link: a link followed would hand over, or change the mode of, a file
// anywhere on the system. Best effort: what is left unchanged still publishes,
// and only its removal later may fail, which that writer reports.
void handOver(int folder, const std::string& shown, uid_t uid, gid_t gid) {
  for (const std::string& name : entriesAt(folder, shown)) {
    const std::string path = shown + "/" + name;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub =
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;  // replaced by something else meanwhile
      handOver(sub, path, uid, gid);
      ::close(sub);
      continue;
    }
    if (st.st_uid == uid && st.st_gid == gid) continue;
    if (::fchownat(folder, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
      cannotGive(path, uid, gid);
      continue;
    }
    if (S_ISLNK(st.st_mode)) continue;  // a link has no mode of its own
    if (::fchmodat(folder, name.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // Where the system cannot change a mode without following links, an opened
    // file does: O_NOFOLLOW refuses a link put in its place.
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
        opened.st_dev == st.st_dev)
      ::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
  }
  struct stat st {};
  if (::fstat(folder, &st) != 0 || (st.st_uid == uid && st.st_gid == gid)) return;
  if (::fchown(folder, uid, gid) != 0) return cannotGive(shown, uid, gid);
  ::fchmod(folder, st.st_mode & 07777);
}

}  // namespace

std::optional<std::string> StagedFolder::cannotSwitch(const std::string& path) {
  std::string folder;
  try {
    folder = resolve(path);
  } catch (const IOException& e) {
    return e.what();
  }
  if (folder == "/") return "it is the root folder";
  if (holdsWorkingFolder(folder)) return "it is the working folder or holds it";
  const std::string parent = folderOf(folder);
  struct stat own {
  }, above{};
  if (::stat(parent.c_str(), &above) != 0) return "cannot read the folder " + parent;
  if (::stat(folder.c_str(), &own) == 0) {
    if (!S_ISDIR(own.st_mode)) return "it is not a folder";
    if (own.st_dev != above.st_dev) return "it is a mount point";
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return "the folder it lies in, " + parent + ", cannot be written";
  return std::nullopt;
}

bool StagedFolder::holdsWorkingFolder(const std::string& path) {
  std::string folder;
  try {
    folder = resolve(path);
  } catch (const IOException&) {
    return false;
  }
  const std::optional<std::string> working = realPath(".");
  return working && (folder == "/" || *working == folder || working->starts_with(folder + "/"));
}

StagedFolder::StagedFolder(const std::string& path, const std::function<void()>& waiting)
    : folder(resolve(path)) {
  const std::string parent = folderOf(folder);
  const std::string beside = (parent == "/" ? "" : parent) + "/." + nameOf(folder);
  staged = beside + ".new";
  old = beside + ".old";
  const std::string lock = beside + ".lock";
  // Read-only suffices for flock, so a writer of another user (the console as the
  // umpire, the web program as the server's user) can take a lock file it did not
  // make. Not close-on-exec: the programs this writer starts (the renderers) hold
  // the lock with it, so a writer killed while they work keeps the folder until
  // they end, and the next one waits instead of meeting their files in its new
  // folder and their memory beside its own renderers.
  lockFd = ::open(lock.c_str(), O_RDONLY | O_CREAT, 0664);
  if (lockFd < 0) fail("cannot open the lock " + lock, errno);
  try {
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) fail("cannot lock " + lock, errno);
      if (waiting) waiting();
      while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) fail("cannot lock " + lock, errno);
      }
    }
    // A writer killed between the two renames of a file system without exchange
    // left the folder missing and its old contents beside it: they go back.
    if (!pathExists(folder) && pathExists(old) && ::rename(old.c_str(), folder.c_str()) != 0)
      fail("cannot put " + old + " back as " + folder, errno);
    clearLeftover(staged);
    clearLeftover(old);
    struct stat st {};
    const bool there = ::stat(folder.c_str(), &st) == 0;
    struct stat whose = st;
    if ((there || ::stat(parent.c_str(), &whose) == 0) && ::geteuid() == 0 && whose.st_uid != 0)
      owner = std::make_pair(whose.st_uid, whose.st_gid);
    if (::mkdir(staged.c_str(), there ? 0700 : 0777) != 0) fail("cannot create " + staged, errno);
    // Set through a descriptor: the folder it lies in may be its owner's, who could
    // put a link in its place for a change by name to follow.
    const int made = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (made < 0 || ::fstat(made, &now) != 0) {
      const int err = errno;
      if (made >= 0) ::close(made);
      fail("cannot create " + staged, err);
    }
    stagedId = std::make_pair(now.st_dev, now.st_ino);
    if (there) {
      int err = ::fchmod(made, st.st_mode & 07777) == 0 ? 0 : errno;
      // The web server's group, say, must keep its hold on the folder; a writer
      // outside that group cannot give it, and leaves the group it has.
      if (err == 0 && now.st_gid != st.st_gid &&
          ::fchown(made, static_cast<uid_t>(-1), st.st_gid) == 0)
        ::fchmod(made, st.st_mode & 07777);  // chown drops the set-group-ID bit
      if (err != 0) {
        ::close(made);
        fail("cannot create " + staged, err);
      }
    }
    ::close(made);
  } catch (...) {
    ::close(lockFd);
    throw;
  }
}

StagedFolder::~StagedFolder() {
  if (!committed) {
    std::error_code ignored;  // the next writer clears what is left
    std::filesystem::remove_all(staged, ignored);
  }
  ::close(lockFd);
}

void StagedFolder::carryOver(const std::function<bool(const std::string&)>& skip) {
  for (const std::string& name : entriesOf(folder)) {
    if (PageFile::isTemporaryName(name) || (skip && skip(name))) continue;
    if (!pathExists(staged + "/" + name)) carry(folder + "/" + name, staged + "/" + name);
  }
}

void StagedFolder::commit() {
  carryOver();
  if (owner) {
    // The new folder lies in a folder its owner writes: a link put in its place
    // is refused here, and one that has replaced it is not handed over.
    const int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot hand over " + staged, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != stagedId.first || st.st_ino != stagedId.second) {
      ::close(fd);
      throw IOException("cannot hand over " + staged + ": another folder has taken its place");
    }
    handOver(fd, staged, owner->first, owner->second);
    ::close(fd);
  }
  syncFolder(staged);
  bool exchanged = false;
  if (!pathExists(folder)) {
    if (::rename(staged.c_str(), folder.c_str()) != 0)
      fail("cannot put " + folder + " in place", errno);
  } else if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) ==
             0) {
    exchanged = true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // This file system cannot exchange two folders: for a moment between these
    // renames the folder is missing, and a writer killed then leaves it so until
    // the next one puts the old contents back.
    if (::rename(folder.c_str(), old.c_str()) != 0) fail("cannot move " + folder + " aside", errno);
    if (::rename(staged.c_str(), folder.c_str()) != 0) {
      const int err = errno;
      ::rename(old.c_str(), folder.c_str());
      fail("cannot put " + folder + " in place", err);
    }
  } else {
    fail("cannot put " + folder + " in place", errno);
  }
  committed = true;
  syncFolder(folderOf(folder));
  std::error_code ignored;  // the old contents are out of sight; the next writer retries
  std::filesystem::remove_all(exchanged ? staged : old, ignored);
}

}  // namespace oxmere
