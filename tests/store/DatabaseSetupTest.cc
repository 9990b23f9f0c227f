// The table-setup program, run as a process against the test server.
#include <gtest/gtest.h>

#include "support/TestGame.h"

namespace oxmere {
namespace {

using testsupport::builtProgram;
using testsupport::runProgram;
using testsupport::sqlOutsideProcess;

// The fixture adds nothing to GameTest; gamePrefix, configPath and gameDir come from it and name
// the test game's tables, configuration file and folder.
class DatabaseSetupTest : public testsupport::GameTest {};

TEST_F(DatabaseSetupTest, ConfirmedRunRecreatesTheTables) {
  const std::string p = gamePrefix;
  // This row is written outside the program, so the final count shows what the run did: 0 means
  // the tables were recreated empty.
  sqlOutsideProcess("INSERT INTO " + p + "_players (name) VALUES ('Ann')");
  // The program reads its confirmation from standard input, and "y\n" confirms.
  const auto r = runProgram({builtProgram("DatabaseSetup"), configPath}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The prompt ends without a newline, so the program's next words follow on the same line.
  EXPECT_EQ(r.out, "Initialising tables from config file: " + configPath +
                       "\nDatabase prefix to initialise: " + p +
                       "\nAre You Sure [y/n]:Initialising...Done.\n");
  EXPECT_EQ(sqlOutsideProcess("SELECT COUNT(*) FROM " + p + "_players"), "0\n");
}

TEST_F(DatabaseSetupTest, AnyOtherAnswerAbortsAndKeepsRows) {
  const std::string p = gamePrefix;
  sqlOutsideProcess("INSERT INTO " + p + "_players (name) VALUES ('Ann')");
  // Empty input and any answer that isn't "y", even a word like "Nope", must abort; SCOPED_TRACE
  // names the answer that failed.
  for (const std::string answer : {"n\n", "", "Nope"}) {
    SCOPED_TRACE(answer);
    const auto r = runProgram({builtProgram("DatabaseSetup"), configPath}, answer);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Initialising tables from config file: " + configPath +
                         "\nDatabase prefix to initialise: " + p +
                         "\nAre You Sure [y/n]:Aborting.\n");
  }
  // The row survives all three runs, so no abort touched the table.
  EXPECT_EQ(sqlOutsideProcess("SELECT COUNT(*) FROM " + p + "_players"), "1\n");
}

TEST_F(DatabaseSetupTest, MissingConfigFails) {
  // A "y" is supplied so that the failure can't come from a missing confirmation.
  const auto r = runProgram({builtProgram("DatabaseSetup"), gameDir + "/nosuch.xml"}, "y");
  EXPECT_EQ(r.status, 1);
  // Output stops after the first line, so no prompt is shown when the configuration can't be read.
  EXPECT_EQ(r.out, "Initialising tables from config file: " + gameDir + "/nosuch.xml\n");
  EXPECT_NE(r.err.find("nosuch.xml"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace oxmere
