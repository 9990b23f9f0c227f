/*
 * Implements the small POSIX file steps used by the page, mail and mark writers, each reporting
 * failure through a return value and errno rather than exceptions.
 */
#include "base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace oxmere {

int readAll(int fd, std::string& into, size_t limit) {
  char buffer[1 << 16];
  // The limit is checked only before each read, so `into` may end up to one 64 KiB buffer past it.
  while (limit == std::string::npos || into.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    into.append(buffer, static_cast<size_t>(n));
  }
  return 0;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int temporaryBeside(const std::string& path, std::string& made) {
  const std::string templ = path + ".tmp.XXXXXX";
  // mkostemp rewrites the Xs in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) made = name.data();
  return fd;
}

}  // namespace oxmere
