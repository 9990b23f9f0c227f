// The console program's road: argument scan, version and help, the command list,
// and the failure messages of the start-up steps.
#include <gtest/gtest.h>

#include "base/Tools.h"
#include "console/VantrelTest.h"
#include "console/vantrel.h"

namespace oxmere {
namespace {

using testsupport::makeTempDir;

const std::string kCommandList =
    "Commands:\n\tadd-assassin\n\tadd-event\n\tadd-event-with-report\n\tadd-participant\n"
    "\tadd-player\n\tadd-player-with-assassin\n\tadd-pseudonym\n\tadd-report\n"
    "\tdump-killtree\n\tdump-state\n\tedit-assassin\n\tedit-event\n\tedit-report\n\tgenerate-mail\n"
    "\tgenerate-pages\n\tupdate-state\n";

class ArgumentsTest : public VantrelTest {};

TEST_F(ArgumentsTest, VersionAndHelpNeedNoConfiguration) {
  // Run where there is no config.xml: these must not read it.
  const std::string empty = makeTempDir("noconfig");
  struct Case {
    std::vector<std::string> words;
    std::string out, err;
  } cases[] = {
      {{"-v", "dump-state"}, Tools::VERSIONSTRING + "\n", ""},
      {{"--version"}, Tools::VERSIONSTRING + "\n", ""},
      {{"-h", "-v"}, Tools::VERSIONSTRING + "\n", ""},
      {{"-h"}, "Run with no parameters for a list of commands\n", vantrel::SYNTAX + "\n"},
      {{"--help", "add-player"},
       "Run with no parameters for a list of commands\n",
       vantrel::SYNTAX + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const auto r = raw(c.words, "", {}, empty);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ArgumentsTest, NoKnownCommandWordListsTheCommands) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"no-such-command"},
      // An option takes the next word, so no command word is left.
      {"-a", "add-player"},
      // Options after the command word are the command's, not the program's.
      {"-x", "-y", "nothing"},
  };
  for (const auto& words : cases) {
    std::vector<std::string> argv = {"-f", configPath};
    argv.insert(argv.end(), words.begin(), words.end());
    SCOPED_TRACE(testing::PrintToString(words));
    const auto r = raw(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, vantrel::SYNTAX + "\n" + kCommandList);
  }
}

TEST_F(ArgumentsTest, OptionsAfterTheCommandWordReachOnlyTheCommand) {
  // "-v" and "-h" after the word don't stop the run; add-player runs and commits.
  const auto r = vantrel({"add-player", "-v", "-h", "x"}, "Ann\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT name FROM " + t("_players")), "Ann\n");
}

TEST_F(ArgumentsTest, UnreadableConfigurationFile) {
  // "-f" followed by an option word gets the empty value: no such file.
  const auto r = raw({"-f", "-t", "x", "add-player"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string head = "vantrel: Error reading config file.\n";
  ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
  const std::string tail = "\n" + vantrel::SYNTAX + "\n";
  ASSERT_GT(r.err.size(), head.size() + tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  // One line of message between the two.
  const std::string message = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_F(ArgumentsTest, DatabaseThatCannotBeOpened) {
  const std::string dir = makeTempDir("baddb");
  const std::string config = testsupport::writeGameConfig(dir, gamePrefix, {{"dbtype", "oracle"}});
  const auto r = raw({"-f", config, "add-player"}, "Ann\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string head = "vantrel: Error initialising database.\n";
  ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(ArgumentsTest, PluginThatCannotBeMade) {
  const std::string dir = makeTempDir("badplugin");
  const std::string config = testsupport::writeGameConfig(
      dir, gamePrefix, {}, "  <plugin name=\"ghost\" class=\"oxmere.NoSuchPlugin\"/>");
  const auto r = raw({"-f", config, "add-player"}, "Ann\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vantrel: Could not instantiate plugin!\n"
            "oxmere.PluginInstantiationException: oxmere.NoSuchPlugin\n"
            "oxmere.NoSuchPlugin\n");
}

TEST_F(ArgumentsTest, PluginWithBadNumberSettingIsANumberError) {
  // Symptom: a plugin whose number setting was missing ended the run as "Could not
  // instantiate plugin!", the words kept for a class that cannot be made.
  const std::string dir = makeTempDir("badsetting");
  const std::string config = testsupport::writeGameConfig(
      dir, gamePrefix, {}, "  <plugin name=\"bare\" class=\"oxmere.raspberry.Raspberry\"/>");
  const auto r = raw({"-f", config, "add-player"}, "Ann\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string message =
      "Plugin bare: setting \"defaultTimeExtension\" is missing or not a whole number";
  EXPECT_EQ(r.err,
            "vantrel: exception\n"
            "oxmere.NumberFormatException raised while loading the plugins\n"
            "oxmere.NumberFormatException: " +
                message + "\n" + message + "\n");
}

TEST_F(ArgumentsTest, PluginWithEmptyClassNameIsSkipped) {
  const std::string dir = makeTempDir("emptyplugin");
  const std::string config =
      testsupport::writeGameConfig(dir, gamePrefix, {}, "  <plugin name=\"ghost\" class=\"\"/>");
  const auto r = raw({"-f", config, "-t", kNow, "add-player"}, "Ann\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT name FROM " + t("_players")), "Ann\n");
}

TEST_F(ArgumentsTest, UnreadableActingTimeStopsBeforeTheCommand) {
  const std::vector<std::vector<std::string>> cases = {
      {"-t", "yesterday", "add-player"},
      // A time in two words: the date alone is the value, and it is not a time text
      // (the acting time is set before the command word is looked up).
      {"-t", "1-3-2027", "12:00:00", "add-player"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(words[1]);
    std::vector<std::string> argv = {"-f", configPath};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto r = raw(argv, "Ann\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "vantrel: exception\n";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    const std::string kind = "oxmere.TimeParseException: ";
    EXPECT_NE(r.err.find("\n" + kind), std::string::npos) << r.err;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_players")), "0\n");
}

TEST_F(ArgumentsTest, FailedCommitIsAnSqlErrorOfTheCommand) {
  sql("SET FOREIGN_KEY_CHECKS = 0; DROP TABLE " + t("_players"));
  const auto r = vantrel({"add-player"}, "Ann\n");
  EXPECT_EQ(r.status, 1);
  const std::string head = "vantrel: SQL error while doing add-player\n";
  ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_NE(r.err.find("_players"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST(CommandTableTest, BuiltInsReplacePluginCommandsOfTheSameWord) {
  struct Offered : Command {
    void command(const PluginMap&, const ParamMap&, int64_t) override {}
  } offered;
  // As the loader leaves it: plugins' commands first, one of them a built-in's word.
  CommandTable commands = {{"dump-state", &offered}, {"dump-dot", &offered}};
  vantrel::setupCommandMap(commands);
  EXPECT_NE(commands.at("dump-state"), &offered);
  EXPECT_EQ(commands.at("dump-dot"), &offered);
  EXPECT_EQ(commands.size(), vantrel::builtinCommands().size() + 1);
  // The console has no log-in: a row that asked for one could never be checked.
  for (const ConsoleCommand& row : vantrel::builtinCommands())
    EXPECT_EQ(row.access, CommandAccess::kAnyone) << row.word;
}

}  // namespace
}  // namespace oxmere
