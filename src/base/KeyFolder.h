// A folder beside the game's key (mode 0700) that keeps one small file per entry
// (mode 0600), so that a request finds its own entry by its one name and pays the
// same however many others there are: the ended log-ins, the failed log-ins, the
// used form marks.
// No name tells whom an entry is about: callers name them by keyed hashes, or by a
// form's own random mark.
// Expired entries go in a sweep, which reads the whole folder and so runs at most
// once per interval (the time of the last is the marker file kSweptMarker's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct stat;

namespace oxmere {

class KeyFolder {
 public:
  static const char* const kSweptMarker;

  KeyFolder(const char* name, int64_t sweepInterval) : name(name), sweepInterval(sweepInterval) {}

  // "<folder>/<entry>".
  std::string path(const std::string& entry) const;
  // Makes the folder when it is missing. IOException when it cannot.
  void make() const;
  // Creates the empty file `entry`, or leaves it as it is. IOException when it cannot.
  void addEmpty(const std::string& entry) const;
  // Makes the names added so far outlast a power cut. IOException when it cannot.
  void sync() const;
  // Calls `visit` with the name of every entry (the marker left out), unless the
  // folder was swept in the interval before `now`; `visit` removes what has
  // expired. Litter, not data: a folder that cannot be read waits for the next.
  void sweep(int64_t now, const std::function<void(const std::string&)>& visit) const;

  // An entry's time, where its name does not hold it, is its file's modification
  // time, in wall-clock milliseconds: set it, read it.
  static void stamp(int fd, int64_t time);
  static int64_t timeOf(const struct stat& st);

  const char* const name;

 private:
  const int64_t sweepInterval;
};

}  // namespace oxmere
