/*
 * Implements a folder of one-file-per-entry records with POSIX calls. Entries are plain files,
 * timed by their modification time in milliseconds. sweep limits itself through the marker file's
 * own time, stamping it before listing the folder.
 */
#include "base/KeyFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "exceptions/IOException.h"

namespace oxmere {

const char* const KeyFolder::kSweptMarker = "swept";

namespace {

IOException failure(const std::string& what, const std::string& path) {
  return IOException("Cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string KeyFolder::path(const std::string& entry) const {
  return std::string(name) + "/" + entry;
}

void KeyFolder::make() const {
  // EEXIST counts as success, so make can run on every request.
  if (mkdir(name, 0700) != 0 && errno != EEXIST) throw failure("create", name);
}

void KeyFolder::addEmpty(const std::string& entry) const {
  const std::string file = path(entry);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw failure("create", file);
  close(fd);
}

void KeyFolder::sync() const {
  const int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) throw failure("write", name);
}

void KeyFolder::sweep(int64_t now, const std::function<void(const std::string&)>& visit) const {
  const std::string marker = path(kSweptMarker);
  struct stat st;
  if (stat(marker.c_str(), &st) == 0) {
    const int64_t swept = timeOf(st);
    // A marker dated after now, as after the clock steps back, does not hold the sweep off: with
    // interval 60000 and now 100000, 50000 skips but 120000 sweeps.
    if (swept <= now && swept > now - sweepInterval) return;
  }
  // Stamped first, so that requests arriving meanwhile leave this sweep alone.
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    stamp(fd, now);
    close(fd);
  }
  DIR* folder = opendir(name);
  if (folder == nullptr) return;
  // Names are collected and the folder closed before visit runs, so visit may unlink entries
  // freely.
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(folder)) {
    const std::string file = entry->d_name;
    if (file != "." && file != ".." && file != kSweptMarker) entries.push_back(file);
  }
  closedir(folder);
  for (const std::string& entry : entries) visit(entry);
}

void KeyFolder::stamp(int fd, int64_t time) {
  // 1234567 ms gives 1234 s and 567000000 ns; access and modification times are both set.
  const struct timespec times[2] = {{time / 1000, (time % 1000) * 1000000},
                                    {time / 1000, (time % 1000) * 1000000}};
  futimens(fd, times);
}

int64_t KeyFolder::timeOf(const struct stat& st) {
  return int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace oxmere
