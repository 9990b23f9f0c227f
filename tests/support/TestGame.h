// Test support: the shared private MariaDB server, fresh games on it, and running
// the real programs as processes.
//
// ctest starts one server for the whole run (scripts/testdb.sh) and each test runs
// in its own process; TestGame gives that process a game of its own (a unique table
// prefix and a config.xml in a fresh folder) and connects DatabaseBackend to it.
// When no server could be started the test is skipped with a loud message, except
// under CI, where that is a failure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

struct DbParams {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string socket;
  std::string user;
  std::string password;
  std::string database;
};

// The shared server's parameters; absent when the harness could not start it.
std::optional<DbParams> testDatabase();

// A fresh folder under the build tree's tmp, removed by nothing (inspectable).
std::string makeTempDir(const std::string& tag);

// Writes a config.xml for a game on the shared server. `vanilla` adds or replaces
// properties of the "vanilla" plugin; `extraXml` is put inside <game> verbatim
// (further plugins, colour filters).
std::string writeGameConfig(const std::string& dir, const std::string& gamePrefix,
                            const std::map<std::string, std::string>& vanilla = {},
                            const std::string& extraXml = "");

// Escapes & < > " for use in attribute or element text of a written config.
std::string xmlText(const std::string& text);

// Runs SQL through the mariadb command-line client on a connection of its own (a
// second client, e.g. to see locks); returns its tab-separated output, no headers.
std::string sqlOutsideProcess(const std::string& sql);

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
// Runs a program with the given standard input, extra environment and working folder.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {},
                         const std::string& cwd = "");
// Path of a program built in this tree (vantrel, umpire, DatabaseSetup, ...).
std::string builtProgram(const std::string& name);

// Base fixture for tests that need the database: SetUp makes a fresh game (tables
// created), Config and DatabaseBackend initialised for it.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Override to add vanilla properties or XML (plugins, filters) before init.
  virtual std::map<std::string, std::string> vanillaProperties() { return {}; }
  virtual std::string extraConfigXml() { return ""; }

  // The table's name in this game.
  std::string t(const std::string& suffix) const {
    std::string prefix = gamePrefix;
    for (char& c : prefix)
      if (c == '-') c = '_';
    return prefix + suffix;
  }

  std::string gameDir;
  std::string configPath;
  std::string gamePrefix;  // as configured; the table prefix is the same with "-" as "_"
};

}  // namespace testsupport
