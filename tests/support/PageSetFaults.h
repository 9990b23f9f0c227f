// Test support for the page set: what a pages folder holds, file by file, so that
// a test can tell the last good set from the new one and from a mix of the two;
// and the environment that preloads tests/support/fault_preload.c into a program
// under test, to kill it or cut its database connection at a chosen step.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Every file under the folder by its path inside it, with its bytes; nullopt when
// there is no folder.
using FolderSnapshot = std::optional<std::map<std::string, std::string>>;

inline FolderSnapshot snapshotOf(const std::string& folder) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(folder)) return std::nullopt;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!fs::is_regular_file(entry.path())) continue;  // a link counts as what it shows
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().lexically_relative(folder).string()] = bytes.str();
  }
  return files;
}

// Makes the folder hold exactly what the snapshot held.
inline void restoreTo(const std::string& folder, const FolderSnapshot& snapshot) {
  namespace fs = std::filesystem;
  fs::remove_all(folder);
  if (!snapshot) return;
  fs::create_directories(folder);
  for (const auto& [name, bytes] : *snapshot) {
    fs::create_directories(fs::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
}

// "old", "new", "no folder", or the files that make it a mix.
inline std::string whichSet(const FolderSnapshot& now, const FolderSnapshot& old,
                            const FolderSnapshot& fresh) {
  if (now == old) return "old";
  if (now == fresh) return "new";
  if (!now) return "no folder";
  std::string mix = "a mix:";
  for (const auto& [name, bytes] : *now) {
    const bool wasOld = old && old->count(name) && old->at(name) == bytes;
    const bool isNew = fresh && fresh->count(name) && fresh->at(name) == bytes;
    mix += " " + name + (wasOld && isNew ? "(same)" : wasOld ? "(old)" : isNew ? "(new)" : "(?)");
  }
  return mix;
}

// The environment that preloads the fault library, watching file-system steps
// under `watched`, with the library's further settings (VANTREL_FAULT_...).
inline std::map<std::string, std::string> faultEnv(
    const std::string& watched, const std::map<std::string, std::string>& settings) {
  std::map<std::string, std::string> env = settings;
  env["LD_PRELOAD"] = std::string(VANTREL_BINARY_DIR) + "/fault_preload.so";
  env["VANTREL_FAULT_DIR"] = watched;
  return env;
}

// The lines of a file (a fault log, a count file).
inline std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number after `key` in the library's count file; 0 when missing.
inline int countOf(const std::string& path, const std::string& key) {
  for (const std::string& line : linesOf(path))
    if (line.rfind(key + " ", 0) == 0) return std::stoi(line.substr(key.size() + 1));
  return 0;
}

}  // namespace testsupport
