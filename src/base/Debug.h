// Debug printing, switched off for good: every query answers false and every print
// does nothing, so calls may stay in the code at no cost. No instances.
#pragma once

#include <map>
#include <ostream>
#include <string>

namespace oxmere {

class Debug {
 public:
  Debug() = delete;

  static constexpr bool kEnabled = false;
  // Where debug output would go; standard error until setOutput names a file.
  static std::ostream* debugout;

  static bool debugging(const std::string& className) { return kEnabled; }
  template <typename Who>
  static void print(const Who& who, const std::string& text) {}
  template <typename Map>
  static void printMap(const std::string& className, const Map& map) {}
  // Opens `fileName` for appending and makes it debugout; a file that cannot be
  // opened leaves debugout as it was.
  static void setOutput(const std::string& fileName);
};

}  // namespace oxmere
