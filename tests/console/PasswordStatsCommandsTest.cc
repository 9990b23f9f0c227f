// The password and statistics plugins' console commands through the console
// program: set-password with options, prompts and bad input, issue-passwords,
// the password mail over two mail runs, and update-stats.
#include <gtest/gtest.h>

#include "console/PluginVantrelTest.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

// The plugins' mail flags are filed at the wall-clock time, so the runs that
// must see them act well after it.
constexpr const char* kLater = "1-1-2100 12:00:00";

// Runs the console program with two extra plugins named "pw" and "stats"; the helpers add players
// through the program itself, then read or set rows straight in the tables, so each test checks
// both what the program printed and what it stored.
class PasswordStatsCommandsTest : public PluginVantrelTest {
 protected:
  // The plugin names given here are the ones the tables record: flags() selects state changes
  // whose pluginName is 'pw'.
  std::string extraConfigXml() override {
    return "<plugin name=\"pw\" class=\"oxmere.peach.Peach\"></plugin>"
           "<plugin name=\"stats\" class=\"oxmere.stracciatella.Stracciatella\"></plugin>";
  }
  // A player with this address and password, and one active assassin (tracked
  // for statistics), made through the program.
  void addPlayer(const std::string& name, const std::string& email, const std::string& password,
                 const std::string& track = "y") {
    // The answers feed the prompts of add-player-with-assassin; track, "y" unless given, is the
    // last answer, and the statistics test passes "n" for an assassin that must not be tracked.
    const auto r = vantrel({"add-player-with-assassin"},
                           testsupport::playerWithAssassinAnswers({name, email}, "", track + "\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The password is set by SQL rather than through set-password, so adding a player files no
    // mail flag: a test that sets no password later sees flags() return "".
    sql("UPDATE " + t("_players") + " SET password = '" + password + "' WHERE email = '" + email +
        "'");
  }
  // One "email<TAB>password" line per player in pid order; the tests expect Ann, added first, on
  // the first line.
  std::string passwords() {
    return sql("SELECT email, password FROM " + t("_players") + " ORDER BY pid");
  }
  // The mail flags filed, "assassin value" per line.
  std::string flags() {
    // scid order keeps the flags in the order they were filed, so a "false" filed on setting a
    // password comes before a "true" filed later.
    return sql("SELECT assassin, value FROM " + t("_statechanges") +
               " WHERE pluginName = 'pw' AND field = 'haspw' ORDER BY scid");
  }
  // Same as a run through vantrel(), but with the clock given by -t set to kLater and the run
  // started in gameDir.
  testsupport::ProgramResult later(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-f", configPath, "-t", kLater};
    argv.insert(argv.end(), args.begin(), args.end());
    return raw(argv, "", {}, gameDir);
  }
};

// All cases run one after another on one database, so stored and flags are cumulative: a failing
// case expects the previous case's password "x" and the same three flags.
TEST_F(PasswordStatsCommandsTest, SetPasswordMessages) {
  addPlayer("Ann", "ann@example.org", "old");
  struct Case {
    std::vector<std::string> words;
    std::string input;
    std::string out;
    std::string stored;  // Ann's password afterwards
    std::string flags;   // mail flags filed by then
  };
  const std::string unreadable = "Password change falied. Could not read user or password.\n";
  // A failure ends the run with status 1 (it ended with 0, hiding it from scripts);
  // the address matches with its letters in either case.
  struct Failed {
    // A case counts as failed exactly when its expected output holds "falied", the word the
    // program prints on a failed change; that picks the expected status, 1 or 0.
    bool operator()(const std::string& out) const {
      return out.find("falied") != std::string::npos;
    }
  } failed;
  // The third case names Ann's address in other capitals and still succeeds, filing a third flag;
  // the fourth names an unknown address and changes nothing.
  const std::vector<Case> cases = {
      {{"-u", "ann@example.org", "-p", "Opt10n"},
       "",
       "Setting password for ann@example.org\nPassword change succeeded.\n",
       "Opt10n",
       "1\tfalse\n"},
      {{},
       "ann@example.org\nPr0mpted pw\n",
       "Enter email address to set password for: Setting password for ann@example.org\n"
       "Enter new password: Password change succeeded.\n",
       "Pr0mpted pw",
       "1\tfalse\n1\tfalse\n"},
      {{"-u", "ANN@Example.org", "-p", "x"},
       "",
       "Setting password for ANN@Example.org\nPassword change succeeded.\n",
       "x",
       "1\tfalse\n1\tfalse\n1\tfalse\n"},
      {{"-u", "nobody@example.org", "-p", "x"},
       "",
       "Setting password for nobody@example.org\n"
       "Password change falied. Is nobody@example.org a valid email address?\n",
       "x",
       "1\tfalse\n1\tfalse\n1\tfalse\n"},
      // The input ends before the address, then before the password.
      {{},
       "",
       "Enter email address to set password for: \n" + unreadable,
       "x",
       "1\tfalse\n1\tfalse\n1\tfalse\n"},
      {{"-u", "ann@example.org"},
       "",
       "Setting password for ann@example.org\nEnter new password: \n" + unreadable,
       "x",
       "1\tfalse\n1\tfalse\n1\tfalse\n"},
  };
  // All cases share one test, so the trace names the words and input of the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words) + " " + c.input);
    std::vector<std::string> words = {"set-password"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto r = vantrel(words, c.input);
    EXPECT_EQ(r.status, failed(c.out) ? 1 : 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // The table holds only Ann, so the single row read without a WHERE is hers.
    EXPECT_EQ(sql("SELECT password FROM " + t("_players")), c.stored + "\n");
    EXPECT_EQ(flags(), c.flags);
  }
}

TEST_F(PasswordStatsCommandsTest, SetPasswordRefusesAnEmptyPassword) {
  // Symptom: an empty password was stored and reported as a success, and nobody
  // can log in with an empty password.
  addPlayer("Ann", "ann@example.org", "old");
  // An empty password given two ways: "-p" as the last word, which shows no prompt, and an empty
  // line typed at the prompt, whose text then appears in the expected output.
  for (const auto& [words, input, prompt] :
       {std::tuple<std::vector<std::string>, std::string, std::string>{
            {"-u", "ann@example.org", "-p"}, "", ""},
        {{"-u", "ann@example.org"}, "\n", "Enter new password: "}}) {
    std::vector<std::string> argv = {"set-password"};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto r = vantrel(argv, input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Setting password for ann@example.org\n" + prompt +
                         "Password change falied. Could not read user or password.\n");
    // The refusal leaves Ann's "old" password in place and files no flag.
    EXPECT_EQ(passwords(), "ann@example.org\told\n");
    EXPECT_EQ(flags(), "");
  }
}

TEST_F(PasswordStatsCommandsTest, IssuePasswordsGivesNineCharactersToThoseWithout) {
  addPlayer("Ann", "ann@example.org", "kept");
  addPlayer("Bob", "bob@example.org", "");
  const auto r = vantrel({"issue-passwords"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "All players with unset passwords have been issued passwords.\n");
  const std::string rows = passwords();
  const std::string bob = rows.substr(rows.find("bob@example.org\t") + 16);
  EXPECT_TRUE(rows.starts_with("ann@example.org\tkept\n")) << rows;
  // Ten characters: nine of the password and the newline.
  EXPECT_EQ(bob.size(), 10u) << rows;
  // The first character that is not a letter or digit sits at index 9, the newline, so all nine
  // password characters are letters or digits.
  EXPECT_EQ(bob.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
            9u);
  // Only assassin 2, Bob's, gets a flag: Ann kept "kept" and was given none.
  EXPECT_EQ(flags(), "2\tfalse\n");
}

TEST_F(PasswordStatsCommandsTest, PasswordMailIsNewOnceThenRepeated) {
  addPlayer("Ann", "ann@example.org", "");
  ASSERT_EQ(vantrel({"set-password", "-u", "ann@example.org", "-p", "Tr1cky"}).status, 0);
  const std::string mail = gameDir + "/mail";
  const std::string sentence =
      " password for logging in to the Vantrel is `Tr1cky'. Be careful that this password is "
      "case-sensitive.";
  // Each run writes its mail to one file with -o and returns that file's text; running under
  // kLater lets it see the flag filed at wall-clock time.
  auto run = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"generate-mail", "-o", mail};
    words.insert(words.end(), extra.begin(), extra.end());
    const auto r = later(words);
    EXPECT_EQ(r.status, 0) << r.err;
    return testsupport::readFile(mail);
  };
  const std::string first = run({});
  EXPECT_NE(first.find("RCPT TO:ann@example.org\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Your NEW" + sentence), std::string::npos) << first;
  // Mailed now: nobody asks for Ann, until the run mails everybody.
  EXPECT_EQ(run({}).find("RCPT TO:"), std::string::npos);
  // With -a the run mails Ann again although she was already mailed, now without "NEW"; by then a
  // "true" flag follows the "false" one.
  const std::string forced = run({"-a"});
  EXPECT_NE(forced.find("Your" + sentence), std::string::npos) << forced;
  EXPECT_EQ(forced.find("NEW"), std::string::npos) << forced;
  EXPECT_EQ(flags(), "1\tfalse\n1\ttrue\n");
}

TEST_F(PasswordStatsCommandsTest, UpdateStatsFilesTheStatisticsOfEveryTrackedAssassin) {
  addPlayer("Ann", "ann@example.org", "a");
  addPlayer("Bob", "bob@example.org", "b");
  // Cat is not tracked, so no statistics rows are expected for assassin 3.
  addPlayer("Cat", "cat@example.org", "c", "n");
  // Assassin 1 kills assassin 2: the death is filed as a state change on the victim whose
  // killed-by value names assassin 1.
  const int death = addEventRow("[P1] killed [P2]", "1803200000000");
  sql("INSERT INTO " + t("_statechanges") +
      " (class, event, assassin, pluginName, field, processed, value) VALUES ('oxmere.Death', " +
      std::to_string(death) + ", 2, 'vanilla', 'killed-by', 0, '__::oxmere.Assassin(1)')");
  const auto r = vantrel({"update-stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // update-stats files its statistics under a new event, read here as the highest eid.
  const std::string eid = sql("SELECT MAX(eid) FROM " + t("_events"));
  // The new event is active but not visible, with an empty headline, and its time differs from the
  // death's.
  EXPECT_EQ(
      sql("SELECT time, active, visible, headline FROM " + t("_events") + " WHERE eid = " + eid),
      "1803902400000\t1\t0\t\n");
  // Ann has one kill, one conker and rank 1; Bob has none and rank 2; Cat, untracked, has no rows.
  EXPECT_EQ(sql("SELECT assassin, field, value FROM " + t("_statechanges") +
                " WHERE event = " + eid + " ORDER BY scid"),
            "1\tkills\t1\n1\tconkers\t1\n1\trank\t1\n"
            "2\tkills\t0\n2\tconkers\t0\n2\trank\t2\n");
}

}  // namespace
}  // namespace oxmere

namespace oxmere {
namespace {

TEST_F(PasswordStatsCommandsTest, SuccessLinesComeOnlyOnceTheCommitHasStoredThem) {
  // Symptom: with the database refusing the commit, the console printed "Player
  // added succesfully." and then the SQL error; nothing was stored.
  addPlayer("Ann", "ann@example.org", "");
  addEventRow("Something");
  // Players with the highest password, pseudonyms and reports, counted once before the cases; each
  // refused run must leave all of them as they were.
  const std::string before = sql("SELECT COUNT(*), MAX(password) FROM " + t("_players")) +
                             sql("SELECT COUNT(*) FROM " + t("_pseudonyms")) +
                             sql("SELECT COUNT(*) FROM " + t("_reports"));
  struct Case {
    std::vector<std::string> words;
    std::string input;
    // An empty refused means no trigger: that case must fail before it writes at all.
    std::string refused;  // the statement the database refuses: "INSERT ON _players"
    std::string err;      // how standard error begins
  } cases[] = {
      {{"add-player"},
       "Bob\n\n\n\n\n\ny\n",
       "INSERT ON _players",
       "vantrel: SQL error while doing add-player\nrefused\n"},
      {{"add-pseudonym"},
       "1\nOwl\ny\n",
       "INSERT ON _pseudonyms",
       "vantrel: SQL error while doing add-pseudonym\nrefused\n"},
      {{"add-report"},
       "1\n0\nSeen it.\n",
       "INSERT ON _reports",
       "vantrel: SQL error while doing add-report\nrefused\n"},
      {{"set-password", "-u", "ANN@example.org", "-p", "Secret123"},
       "",
       "UPDATE ON _players",
       "vantrel: SQL error while doing set-password\nrefused\n"},
      {{"issue-passwords"},
       "",
       "UPDATE ON _players",
       "vantrel: SQL error while doing issue-passwords\nrefused\n"},
      // Too long for its column: refused before any write.
      {{"add-report"},
       "1\n0\n" + std::string(70000, 'r') + "\n",
       "",
       "The report text is too long: 70001 bytes, at most 65535.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    if (!c.refused.empty()) {
      // Splits "INSERT ON _players" at " ON ": the part before gives the trigger's event, and on +
      // 4 skips the four characters of " ON " to give the table suffix that t() completes.
      const size_t on = c.refused.find(" ON ");
      sql("CREATE TRIGGER " + t("_refuse") + " BEFORE " + c.refused.substr(0, on) + " ON " +
          t(c.refused.substr(on + 4)) +
          " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    }
    const auto r = vantrel(c.words, c.input);
    // The trigger is dropped straight after the run, so the count queries and the next case run
    // without it.
    if (!c.refused.empty()) sql("DROP TRIGGER " + t("_refuse"));
    EXPECT_EQ(r.status, 1);
    // "succe" catches each success line the program prints, whatever its spelling after those
    // letters.
    EXPECT_EQ(r.out.find("succe"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("issued passwords"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(sql("SELECT COUNT(*), MAX(password) FROM " + t("_players")) +
                  sql("SELECT COUNT(*) FROM " + t("_pseudonyms")) +
                  sql("SELECT COUNT(*) FROM " + t("_reports")),
              before);
  }
}

}  // namespace
}  // namespace oxmere
