// The native support: "./vantrel.so", loaded once at start from the working
// folder, runs a command line attached to the terminal; the report editor is
// started through it. Without the library the program runs as usual and only
// execnative says what it skipped.
#include "console/vantrel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "base/Random.h"
#include "base/WriteAll.h"
#include "console/Dialogue.h"
#include "exceptions/IOException.h"

namespace oxmere {

bool vantrel::natv = false;

namespace {

using dialogue::println;
using dialogue::readLines;

// The support library's function, when it was loaded.
using NativeExec = int (*)(const char*);
NativeExec nativeExec = nullptr;

}  // namespace

void vantrel::loadNative() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  // Any failure only means running without it; execnative says so when it matters.
  void* library = dlopen("./vantrel.so", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  nativeExec = reinterpret_cast<NativeExec>(dlsym(library, "vantrel_realexecnative"));
  natv = nativeExec != nullptr;
}

void vantrel::execnative(const std::string& line) {
  if (natv) {
    realexecnative(line);
  } else {
    println("Not doing exec(), native library not loaded");
  }
}

void vantrel::realexecnative(const std::string& line) {
  std::cout.flush();
  std::cerr.flush();
  if (nativeExec) nativeExec(line.c_str());
}

std::string vantrel::editText(const std::string* start) {
  // The file is made here, new and private: an existing file or link under /tmp
  // (another user's) is never opened, and a taken name just means another draw.
  Random random;
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0; attempt++) {
    name = "/tmp/tmp.ass." + std::to_string(random.nextInt());
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 100))
      throw IOException(name + ": " + std::strerror(errno));
  }
  // The text is read back before the file goes; nothing of it stays in /tmp.
  struct Remove {
    std::string name;
    ~Remove() { ::unlink(name.c_str()); }
  } remove{name};

  if (start) {
    if (int err = writeAll(fd, *start + "\n")) {
      ::close(fd);
      throw IOException(name + ": " + std::strerror(err));
    }
  }
  if (::close(fd) != 0) throw IOException(name + ": " + std::strerror(errno));

  execnative("touch \"" + name + "\"; chmod 600 \"" + name + "\"");
  execnative("if [[ $EDITOR == \"\" ]] ; then nano \"" + name + "\" ; else $EDITOR \"" + name +
             "\" ; fi");

  const int rfd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (rfd < 0) throw IOException(name + ": " + std::strerror(errno));
  std::string raw;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(rfd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(rfd);
      throw IOException(name + ": " + std::strerror(err));
    }
    if (n == 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(rfd);
  std::istringstream lines(raw);
  return readLines(lines, name);
}

}  // namespace oxmere
