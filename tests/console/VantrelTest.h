// Fixture for the console program's end-to-end tests: runs the real `vantrel` on a
// fresh game with scripted standard input, a fixed acting time, TZ=UTC and LC_ALL=C.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/Players.h"
#include "support/TestGame.h"

namespace oxmere {

class VantrelTest : public testsupport::GameTest {
 protected:
  static constexpr const char* kNow = "1-3-2027 12:00:00";

  // vantrel -f <config> -t <kNow> <args...>, run in `cwd` (default: the game's
  // folder, where no "./vantrel.so" is unless a test puts it there).
  testsupport::ProgramResult vantrel(const std::vector<std::string>& args,
                                     const std::string& input = "",
                                     const std::map<std::string, std::string>& env = {},
                                     const std::string& cwd = "") {
    std::vector<std::string> argv = {testsupport::builtProgram("vantrel"), "-f", configPath, "-t",
                                     kNow};
    argv.insert(argv.end(), args.begin(), args.end());
    return raw(argv, input, env, cwd.empty() ? gameDir : cwd);
  }
  // The program with exactly these words.
  testsupport::ProgramResult raw(std::vector<std::string> argv, const std::string& input = "",
                                 std::map<std::string, std::string> env = {},
                                 const std::string& cwd = "") {
    if (argv.empty() || argv[0] != testsupport::builtProgram("vantrel"))
      argv.insert(argv.begin(), testsupport::builtProgram("vantrel"));
    env.emplace("TZ", "UTC");
    env.emplace("LC_ALL", "C");
    return testsupport::runProgram(argv, input, env, cwd);
  }
  std::string sql(const std::string& statement) {
    return testsupport::sqlOutsideProcess(statement);
  }

  // A player with one active assassin and, unless empty, a pseudonym, made through
  // the program itself.
  void addAssassin(const testsupport::PlayerDetails& player, const std::string& pseudonym) {
    const auto r = vantrel({"add-player-with-assassin"},
                           testsupport::playerWithAssassinAnswers(player, pseudonym, "y\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The same with only a name (the other details take their defaults).
  void addAssassin(const std::string& name, const std::string& pseudonym) {
    addAssassin(testsupport::PlayerDetails{name}, pseudonym);
  }
  // An event with a headline (so the pickers list it), written directly.
  int addEventRow(const std::string& headline, const std::string& time = "1803119400000") {
    sql("INSERT INTO " + t("_events") + " (headline, time, modified, active, visible) VALUES ('" +
        headline + "', " + time + ", 0, 1, 1)");
    return std::stoi(sql("SELECT MAX(eid) FROM " + t("_events")));
  }
};

// The menu prompt, without line end.
inline const std::string kPick = "Give number (0 to exit) or press enter for more: ";

}  // namespace oxmere
