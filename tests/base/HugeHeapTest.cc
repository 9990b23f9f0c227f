#include "base/HugeHeap.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace oxmere {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of /proc/self/smaps that describe the mapping holding `address`.
std::string mappingOf(const void* address) {
  std::istringstream smaps(fileText("/proc/self/smaps"));
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line, found;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping's first line: "from-to perms offset ...", in hexadecimal.
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      if (inside) break;
      inside = from <= at && at < to;
    }
    if (inside) found += line + "\n";
  }
  return found;
}

// The value of a "Name:   value" line of a mapping's description.
std::string field(const std::string& mapping, const std::string& name) {
  std::istringstream lines(mapping);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream value(line.substr(name.size() + 1));
    std::string word;
    value >> word;
    return word;
  }
  return "";
}

TEST(HugeHeapTest, BlocksAfterTheReserveLieInMemoryThatMayTakeHugePages) {
  const std::string mode = fileText("/sys/kernel/mm/transparent_hugepage/enabled");
  if (mode.find("[madvise]") == std::string::npos && mode.find("[always]") == std::string::npos)
    GTEST_SKIP() << "this kernel gives no huge pages: " << mode;
  HugeHeap::reserve(size_t{64} << 20);
  // A block of megabytes, as a picker's page is, from the heap and in its huge pages.
  auto block = std::make_unique<char[]>(size_t{8} << 20);
  std::memset(block.get(), 1, size_t{8} << 20);
  const std::string mapping = mappingOf(block.get() + (size_t{4} << 20));
  ASSERT_FALSE(mapping.empty());
  EXPECT_NE(mapping.find("[heap]"), std::string::npos) << mapping;
  EXPECT_EQ(field(mapping, "THPeligible"), "1") << mapping;
}

}  // namespace
}  // namespace oxmere
