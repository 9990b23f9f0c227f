#include "base/KeyFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/GameSecret.h"
#include "base/Tools.h"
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

void replaceKeyFile(const char* name, const std::string& text) {
  const std::string temp = std::string(name) + "." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool done = fd >= 0 && writeAll(fd, text) == 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  done = done && rename(temp.c_str(), name) == 0;
  const int error = errno;
  if (!done) {
    unlink(temp.c_str());
    throw IOException(std::string("Cannot write ") + name + ": " + std::strerror(error));
  }
}

}  // namespace oxmere
