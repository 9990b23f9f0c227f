/*
 * Holds where debug output goes and can move it to an appended file.
 */
#include "base/Debug.h"

#include <fstream>
#include <iostream>
#include <memory>

namespace oxmere {

std::ostream* Debug::debugout = &std::cerr;

void Debug::setOutput(const std::string& fileName) {
  // Static: the stream outlives the call that opens it.
  static std::unique_ptr<std::ofstream> file;
  auto opened = std::make_unique<std::ofstream>(fileName, std::ios::app);
  if (!*opened) return;
  file = std::move(opened);
  debugout = file.get();
}

}  // namespace oxmere
