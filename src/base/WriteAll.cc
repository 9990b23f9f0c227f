#include "base/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace oxmere {

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A regular file or pipe never takes zero bytes of a non-empty write; treat
    // it as a failure rather than spin. Callers may read errno, as after any
    // failed write, so it says so too.
    if (n == 0) return errno = EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace oxmere
