// The password and statistics plugins' web commands through the real umpire.cgi:
// change-password for any logged-in player, set-password, issue-passwords and
// update-stats for the umpire only, with their pages and what they store.
#include <algorithm>
#include <filesystem>

#include "base/LoginThrottle.h"

#include "web/UmpireTest.h"

namespace oxmere {
namespace {

// Every framed page ends with this link back to the function list, so framed() puts it into each
// expected page.
const std::string kBack = "<a href=\"umpire.cgi\">Go Back to Function List</a>\n";
// The characters a random password may hold: find_first_not_of(kAlphabet) returning npos shows
// that an issued password uses no others.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Loads both plugins, and each test acts as either the umpire (root) or the player Alice (alice)
// through their log-in cookies.
class PasswordStatsWebTest : public UmpireTest {
 protected:
  // The plugin names 'pw' and 'stats' are the pluginName values that flags() reads and that the
  // update-stats test inserts, so renaming a plugin here breaks those checks.
  std::string extraConfigXml() override {
    return "<plugin name=\"pw\" class=\"oxmere.peach.Peach\"></plugin>"
           "<plugin name=\"stats\" class=\"oxmere.stracciatella.Stracciatella\"></plugin>";
  }
  // The SQL insert and the log-ins need the database, so they come after the skip check.
  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    // Alice (player 2) plays through assassin 1.
    sql("INSERT INTO " + t("_assassins") + " (aid, pid) VALUES (1, 2)");
    // Each cookie is taken once per test and sent with every request made on that user's behalf.
    root = cookieHeader(logIn(kRoot, kRootPassword));
    alice = cookieHeader(logIn(kPlayer, kPlayerPassword));
  }
  // The page of `key` posted with `body` by the holder of `cookie`.
  std::string page(const std::string& key, const std::string& body, const std::string& cookie) {
    // Posts `body` to command `key`, checks that the run succeeded and the page is well-formed
    // XML, and returns the whole page for exact comparison.
    const CgiAnswer a = umpire({key, body, cookie});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(xmlProblems(a.page), "");
    return a.page;
  }
  // The page every command here is expected to produce: the command's head, then `body`, then the
  // same foot with the back link whichever user asked.
  std::string framed(const std::string& key, const std::string& body) {
    return pageHead(key) + body + pageFoot(kBack, kRoot);
  }
  // sql() ends its value with a newline, which substr drops: Bob's empty password comes back as
  // "\n" and so as "".
  std::string passwordOf(int pid) {
    const std::string v =
        sql("SELECT password FROM " + t("_players") + " WHERE pid = " + std::to_string(pid));
    return v.substr(0, v.size() - 1);
  }
  // One "assassin<TAB>value" line per haspw state change of the pw plugin, in the order stored; ""
  // when none was filed.
  std::string flags() {
    return sql("SELECT assassin, value FROM " + t("_statechanges") +
               " WHERE pluginName = 'pw' AND field = 'haspw' ORDER BY scid");
  }

  std::string root, alice;
};

TEST_F(PasswordStatsWebTest, ChangePasswordForTheLoggedInPlayer) {
  EXPECT_EQ(page("change-password", "", alice),
            framed("change-password",
                   "<h3>Change Your Password</h3>\n"
                   "<form action='umpire.cgi?change-password' method='post'>\n"
                   "<table>\n"
                   "   <tr>\n"
                   "      <td>Enter Your Current Password:</td>\n"
                   "      <td><input type='password' name='oldpw' value='' /></td>\n"
                   "   </tr>\n"
                   "   <tr>\n"
                   "      <td>Enter Your New Password:</td>\n"
                   "      <td><input type='password' name='newpw' value='' /></td>\n"
                   "   </tr>\n"
                   "   <tr>\n"
                   "      <td>Enter It Again:</td>\n"
                   "      <td><input type='password' name='newpw2' value='' /></td>\n"
                   "   </tr>\n"
                   "   <tr>\n"
                   "      <td colspan='2' style='text-align:center;'>\n"
                   "         <input type='submit' name='submit' value='Change' />\n"
                   "      </td>\n"
                   "   </tr>\n"
                   "</table>\n"
                   "</form>\n"));
  // The right current password goes with every refusal below, so only the new-password checks can
  // refuse.
  const std::string current = "&oldpw=" + formEncode(kPlayerPassword);
  // Symptom: a one-character password was taken, typed once and unseen.
  const struct {
    // "séc ret" is 7 characters but 8 bytes in UTF-8, and it is still refused as too short, so the
    // limit counts characters, not bytes.
    std::string newpw, again, line;
  } refusals[] = {
      {"", "", "Password Left Blank! Please go back and try again."},
      {"N3w pass&word", "N3w pass&wore",
       "The two new passwords differ! Please go back and try again."},
      {"N3w pass&word", "", "The two new passwords differ! Please go back and try again."},
      {"x", "x",
       "The new password is too short: use at least 8 characters. Please go back and try again."},
      {"séc ret", "séc ret",
       "The new password is too short: use at least 8 characters. Please go back and try again."},
  };
  // After all the refusals the stored password must still be the old one, as checked below.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(
        page("change-password",
             "submit=Change&newpw=" + formEncode(r.newpw) + "&newpw2=" + formEncode(r.again) +
                 current,
             alice),
        framed("change-password", "<h3>Change Your Password</h3>\n<p>\n" + r.line + "\n</p>\n"));
  }
  EXPECT_EQ(passwordOf(2), kPlayerPassword);
  // Longer than its column: status 400 and a line naming the limit, over the form
  // again.
  const std::string tooLong(51, 'p');
  // 51 characters is one over the 50 the page names, so this run is answered with status 400
  // rather than the plain refusal page.
  const CgiAnswer over =
      umpire({"change-password", "submit=Change&newpw=" + tooLong + "&newpw2=" + tooLong + current,
              alice});
  // The status goes out as a CGI "Status:" header, so it is looked for among the answer's headers.
  EXPECT_NE(std::find(over.headers.begin(), over.headers.end(), "Status: 400 Bad Request"),
            over.headers.end());
  EXPECT_NE(over.page.find("The new password is too long: 51 characters, at most 50. Nothing was "
                           "changed. What you entered is below: shorten it and submit it again."),
            std::string::npos)
      << over.page;
  EXPECT_EQ(passwordOf(2), kPlayerPassword);
  EXPECT_EQ(page("change-password",
                 "submit=Change&newpw=" + formEncode("N3w pass&word") +
                     "&newpw2=" + formEncode("N3w pass&word") + current,
                 alice),
            framed("change-password",
                   "<h3>Change Your Password</h3>\n<p>\n"
                   "Password change succeeded. You will have to log in with the new password on "
                   "the next page.\n</p>\n"));
  // The body carried the password form-encoded, and it is stored decoded, with its space and '&'
  // intact.
  EXPECT_EQ(passwordOf(2), "N3w pass&word");
  // Only the logged-in player's row changes; the umpire's password stays as it was.
  EXPECT_EQ(passwordOf(1), kRootPassword);
  // The change files one haspw=false state change for Alice's assassin 1, the row SetUp inserted.
  EXPECT_EQ(flags(), "1\tfalse\n");
  // The new password logs in.
  EXPECT_FALSE(logIn(kPlayer, "N3w pass&word").cookies().empty());
}

TEST_F(PasswordStatsWebTest, ChangePasswordWantsTheCurrentPassword) {
  // Symptom: whoever had the log-in (a forgotten session, a forged form) could change
  // the password without knowing it, and so take the account over.
  const std::string refused = framed("change-password",
                                     "<h3>Change Your Password</h3>\n<p>\n"
                                     "Current Password Wrong! Please go back and try again.\n"
                                     "</p>\n");
  // No newpw2 is sent, yet each case gets the wrong-current-password page rather than "differ", so
  // the current password is checked before the new ones are compared; a trailing space or the
  // umpire's password does not pass.
  for (const std::string& current : std::vector<std::string>{
           "", "&oldpw=", "&oldpw=wrong", "&oldpw=" + formEncode(kRootPassword),
           "&oldpw=" + formEncode(std::string(kPlayerPassword) + " ")}) {
    SCOPED_TRACE(current);
    EXPECT_EQ(page("change-password", "submit=Change&newpw=stolen" + current, alice), refused);
  }
  // Five wrong guesses: the next try waits, the right password included, as at the
  // log-in page.
  const std::string next = page(
      "change-password",
      "submit=Change&newpw=stolen1&newpw2=stolen1&oldpw=" + formEncode(kPlayerPassword), alice);
  // The five refusals above count as failed log-ins, so this sixth try is held back even with the
  // right password.
  EXPECT_NE(next.find("Too many failed log-ins for this address: try again in "), std::string::npos)
      << next;
  EXPECT_EQ(passwordOf(2), kPlayerPassword);
  // No refused or throttled try files a state change.
  EXPECT_EQ(flags(), "");
}

TEST_F(PasswordStatsWebTest, OnAFullDiskChangePasswordChecksNoCurrentPassword) {
  // Symptom guarded: with the disk full, a wrong current password and the right one
  // must not get different answers, or a guesser tells them apart unslowed.
  std::filesystem::remove_all(gameDir + "/" + LoginThrottle::kFolder);
  // fullDiskOver must put a full file system over the game folder; where it cannot, the test is
  // skipped instead of failing.
  if (!fullDiskOver(gameDir)) GTEST_SKIP() << "no mount namespace here for a full file system";
  // The expected answer is the throttle's line for an attempt it could not record, with nothing
  // that depends on the password given.
  const std::string unchecked =
      framed("change-password", "<h3>Change Your Password</h3>\n<p>\n" +
                                    std::string(LoginThrottle::kUnrecordedLine) + "\n</p>\n");
  // The wrong and the right current password must get the very same page.
  for (const std::string& current : {std::string("wrong"), std::string(kPlayerPassword)}) {
    SCOPED_TRACE(current);
    EXPECT_EQ(
        page("change-password",
             "submit=Change&newpw=stolen12&newpw2=stolen12&oldpw=" + formEncode(current), alice),
        unchecked);
  }
  EXPECT_EQ(passwordOf(2), kPlayerPassword);
  // Lazily detaches the full file system mounted over gameDir so that later clean-up sees the real
  // folder again.
  umount2(gameDir.c_str(), MNT_DETACH);
}

TEST_F(PasswordStatsWebTest, SetPasswordChosenOrRandom) {
  const std::string form = page("set-password", "", root);
  // Only the head and the form's opening are compared exactly; the rest of the form is checked
  // piece by piece below.
  EXPECT_TRUE(form.starts_with(pageHead("set-password") +
                               "<h3>Set A Password</h3>\n"
                               "<form action='umpire.cgi?set-password' method='post'>\n"))
      << form;
  for (const char* piece :
       {"<td>Select Player to Set Password:</td>", "<td>Enter New Password:</td>",
        "<input type='password' name='newpw' value='' />", "Alice Arden", "The Umpire",
        "value='Random Password'", "<input type='submit' name='submit' value='Set' />"})
    EXPECT_NE(form.find(piece), std::string::npos) << piece;
  // Symptom: Enter in the password field pressed "Random Password", the form's first
  // button, threw the typed password away and said "Password change succeeded.".
  EXPECT_LT(form.find("<input type='submit' name='submit' value='Set' />"),
            form.find("<input type='submit' name='submit' value='Random Password' />"));

  // The select's value for Alice's player row, form-encoded because of its colons and parentheses.
  const std::string alicePick = "newuser=" + formEncode("__::oxmere.Player(2)");
  EXPECT_EQ(page("set-password", alicePick + "&newpw=Ch0sen&submit=Set", root),
            framed("set-password",
                   "<h3>Set A Password</h3>\n<p>\nPassword change succeeded. The password "
                   "typed in was set.\n</p>\n"));
  EXPECT_EQ(passwordOf(2), "Ch0sen");
  // The typed password is ignored when a random one is asked for, and not shown.
  const std::string random =
      page("set-password", alicePick + "&newpw=typed&submit=Random+Password", root);
  EXPECT_EQ(random, framed("set-password",
                           "<h3>Set A Password</h3>\n<p>\nPassword change succeeded. A random "
                           "password was set; the player gets it with the next mail.\n</p>\n"));
  // A random password has 8 characters, all from kAlphabet, and never appears in the page.
  const std::string issued = passwordOf(2);
  EXPECT_EQ(issued.size(), 8u);
  EXPECT_EQ(issued.find_first_not_of(kAlphabet), std::string::npos);
  EXPECT_EQ(random.find(issued), std::string::npos);
  // Both the chosen and the random password filed a haspw=false change for assassin 1, so there
  // are now two lines.
  EXPECT_EQ(flags(), "1\tfalse\n1\tfalse\n");

  EXPECT_EQ(page("set-password", alicePick + "&newpw=&submit=Set", root),
            framed("set-password",
                   "<h3>Set A Password</h3>\n<p>\n"
                   "Password Left Blank! Please go back and try again.\n</p>\n"));
  // Without newuser no player is chosen, and the change fails.
  EXPECT_EQ(
      page("set-password", "newpw=x&submit=Set", root),
      framed("set-password", "<h3>Set A Password</h3>\n<p>\nPassword change failed.\n</p>\n"));
  // Neither refusal touched the stored password or filed a flag.
  EXPECT_EQ(passwordOf(2), issued);
  EXPECT_EQ(flags(), "1\tfalse\n1\tfalse\n");
}

TEST_F(PasswordStatsWebTest, IssuePasswordsGivesEightCharactersToThoseWithout) {
  // Bob gets player id 3 and an empty password, the only player here without one.
  addPlayerRow("Bob Bright", "bob@example.org", "");
  // Symptom: a bare link to ?issue-passwords (or a page that fetched it) handed out
  // passwords; now a link only shows the form, and only its post acts.
  const std::string form = framed("issue-passwords",
                                  "<h3>Issue Passwords</h3>\n<p>\n   Every player without a "
                                  "password will be given a random one, sent with the next "
                                  "mail.\n</p>\n"
                                  "<form action='umpire.cgi?issue-passwords' method='post'>\n"
                                  "<table>\n"
                                  "   <tr>\n"
                                  "      <td colspan='2' style='text-align:center;'>\n"
                                  "         <input type='submit' name='submit' value='Issue "
                                  "Passwords' />\n"
                                  "      </td>\n"
                                  "   </tr>\n"
                                  "</table>\n"
                                  "</form>\n");
  // An empty body is a plain request and only shows the form.
  EXPECT_EQ(page("issue-passwords", "", root), form);
  // A link carrying the button's value in its query string is still a link.
  CgiRequest link("issue-passwords&submit=Issue+Passwords", "", root);
  // The button's value arrives only in the query string, not in a posted body, so the form is
  // shown again and Bob still has no password.
  CgiAnswer a = umpire(link);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page, form);
  EXPECT_EQ(passwordOf(3), "");
  // The same value posted in the body does issue the passwords.
  EXPECT_EQ(
      page("issue-passwords", "submit=Issue+Passwords", root),
      framed("issue-passwords",
             "<h3>Issue Passwords</h3>\n"
             "<p>\n   Issuing passwords....\n</p>\n"
             "<p>\n   All players without passwords have been issued new passwords.\n</p>\n"));
  // Players who already had a password keep it.
  EXPECT_EQ(passwordOf(1), kRootPassword);
  EXPECT_EQ(passwordOf(2), kPlayerPassword);
  const std::string bob = passwordOf(3);
  EXPECT_EQ(bob.size(), 8u);
  EXPECT_EQ(bob.find_first_not_of(kAlphabet), std::string::npos);
  // Bob has no assassin to carry the mail flag.
  EXPECT_EQ(flags(), "");
}

// To a player, an umpire-only command looks like an unknown one: the answer names the key, and
// rowCounts() shows that nothing was stored.
TEST_F(PasswordStatsWebTest, UmpireOnlyCommandsAreRefusedToAPlayer) {
  const std::string before = rowCounts();
  for (const std::string key : {"set-password", "issue-passwords", "update-stats"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(page(key, "", alice),
              framed("Command Not Found",
                     "<p>\n   You have specified an invalid command (" + key + ")\n</p>\n"));
  }
  EXPECT_EQ(rowCounts(), before);
  // An empty key asks for the function list, which for a player holds change-password but not
  // update-stats.
  const std::string list = page("", "", alice);
  EXPECT_NE(list.find("<a href=\"umpire.cgi?change-password\">Change Password</a>\n"
                      "      - Change your password\n"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("update-stats"), std::string::npos);
  // The umpire's list offers all three umpire-only commands with their descriptions.
  const std::string rootList = page("", "", root);
  for (const char* line :
       {"<a href=\"umpire.cgi?update-stats\">Update Stats</a>\n"
        "      - Calculate stats for all the players and update the state with them\n",
        "<a href=\"umpire.cgi?set-password\">Set Password</a>\n"
        "      - Set the password for a player\n",
        "<a href=\"umpire.cgi?issue-passwords\">Issue Passwords</a>\n"
        "      - Create random passwords for all players\n"})
    EXPECT_NE(rootList.find(line), std::string::npos) << line;
}

TEST_F(PasswordStatsWebTest, UpdateStatsShowsProgressAndFilesTheStatistics) {
  // Event 1 is active and hidden, and its one state change marks assassin 1 with hasstats=true,
  // unprocessed.
  sql("INSERT INTO " + t("_events") +
      " (eid, headline, time, modified, active, visible) VALUES (1, '', 1000, 0, 1, 0)");
  sql("INSERT INTO " + t("_statechanges") +
      " (class, event, assassin, pluginName, field, processed, value) VALUES "
      "('oxmere.PluginStateChange', 1, 1, 'stats', 'hasstats', 0, 'true')");
  // confirm=true together with the posted submit makes the command run instead of only asking.
  EXPECT_EQ(page("update-stats", "confirm=true&submit=Update+Stats", root),
            framed("update-stats", "<p>\nUpdating stats, please wait...\n... Done.\n</p>\n"));
  // The statistics are filed as state changes of events after event 1, each active and hidden:
  // kills 0, conkers 0 and rank 1 for assassin 1, in that order.
  EXPECT_EQ(
      sql("SELECT e.active, e.visible, s.assassin, s.field, s.value FROM " + t("_statechanges") +
          " s JOIN " + t("_events") + " e ON e.eid = s.event WHERE s.event > 1 ORDER BY s.scid"),
      "1\t0\t1\tkills\t0\n1\t0\t1\tconkers\t0\n1\t0\t1\trank\t1\n");
}

}  // namespace
}  // namespace oxmere
