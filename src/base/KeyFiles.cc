#include "base/KeyFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/GameSecret.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

KeyFileLock::KeyFileLock() {
  GameSecret::key();  // the key file exists from here on: it is the writers' lock
  fd = open(GameSecret::kFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw IOException(std::string("Cannot lock ") + GameSecret::kFile + ": " +
                      std::strerror(error));
  }
}

KeyFileLock::~KeyFileLock() { close(fd); }

std::string readKeyFile(const char* name) {
  if (access(name, F_OK) != 0) {
    if (errno == ENOENT) return "";
    throw IOException(std::string("Cannot read ") + name + ": " + std::strerror(errno));
  }
  return Tools::readFile(name);
}

bool leftByGoneProcess(const std::string& file, const std::string& name) {
  const std::string prefix = name + ".";
  if (!file.starts_with(prefix)) return false;
  const std::string digits = file.substr(prefix.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::optional<pid_t> pid = parseWhole<pid_t, NumberRule::kExact>(digits);
  if (!pid || *pid <= 0 || *pid == getpid()) return false;
  // Only a process known to be gone: EPERM is a live process of another user.
  return kill(*pid, 0) != 0 && errno == ESRCH;
}

void removeStaleTemporaries(const char* name) {
  std::vector<std::string> stale;
  DIR* folder = opendir(".");
  // Litter, not data: a folder that cannot be read leaves it for the next writer.
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder))
    if (leftByGoneProcess(entry->d_name, name)) stale.push_back(entry->d_name);
  closedir(folder);
  for (const std::string& file : stale) unlink(file.c_str());
}

void replaceKeyFile(const char* name, const std::string& text) {
  removeStaleTemporaries(name);
  removeStaleTemporaries(GameSecret::kFile);
  const std::string temp = std::string(name) + "." + std::to_string(getpid());
  // The error of the step that failed, taken there: a later call may change errno.
  int error = 0;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
  } else {
    error = writeAll(fd, text);
    if (error == 0 && fsync(fd) != 0) error = errno;
    close(fd);
  }
  if (error == 0 && rename(temp.c_str(), name) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    throw IOException(std::string("Cannot write ") + name + ": " + std::strerror(error));
  }
}

void carryOverKeyFile(const char* name, const std::function<void(const std::string&)>& move) {
  if (access(name, F_OK) != 0 && errno == ENOENT) return;
  const KeyFileLock lock;
  removeStaleTemporaries(name);
  // Another request may have moved it while this one waited for the lock.
  if (access(name, F_OK) != 0 && errno == ENOENT) return;
  move(readKeyFile(name));
  if (unlink(name) != 0 && errno != ENOENT)
    throw IOException(std::string("Cannot remove ") + name + ": " + std::strerror(errno));
}

}  // namespace oxmere
