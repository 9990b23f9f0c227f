// The request road of the real umpire.cgi: log-in page, command lists, the log-in
// token in the cookies, "Command Not Found", the acting time, logout, show-plugins
// and the commands not built yet, with and without "./CGI.so".
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "base/Clock.h"
#include "base/GameSecret.h"
#include "web/LoginToken.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

// What printlink writes for the foot's back link without environment access.
std::string noEnvBackLink(const std::string& user, const std::string& token) {
  return "<form name=\"functionlist\" action=\"umpire.cgi\" method=\"post\" style=\"display: "
         "inline\">\n"
         "<input type=\"hidden\" name=\"authpw\" value=\"" +
         token +
         "\"/>\n"
         "<input type=\"hidden\" name=\"authuser\" value=\"" +
         user +
         "\"/>\n"
         "<a href=\"javascript:document.functionlist.submit()\">Go Back to Function List</a>"
         "</form>\n";
}

const std::string kEnvBackLink = "<a href=\"umpire.cgi\">Go Back to Function List</a>\n";

// The command keys the list page links to, in page order.
std::vector<std::string> listedKeys(const std::string& page) {
  std::vector<std::string> keys;
  static const std::regex link("<a href=\"umpire\\.cgi\\?([a-z-]+)\">");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator();
       ++it)
    keys.push_back((*it)[1]);
  return keys;
}

TEST_F(UmpireTest, LogInPageWithoutCGISoPostsBackToTheCommandButNotThePostedFields) {
  // Symptom mended: a form posted from another site reached the log-in page with its
  // fields kept, so the user's own log-in completed the change (a new password).
  const CgiAnswer a = umpire({"change-password", "newpw=Evil-1&newpw2=Evil-1&note=hi"}, false);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.headers, (std::vector<std::string>{"Content-Type: text/html; charset=UTF-8"}));
  EXPECT_EQ(a.page, logInPage("umpire.cgi?change-password,", "", "", noEnvBackLink("", ""), kRoot));
}

TEST_F(UmpireTest, CommandListShowsEveryCommandToRootAndOnlyPublicOnesToAPlayer) {
  const CgiAnswer root = logIn(kRoot, kRootPassword);
  ASSERT_EQ(root.status, 0) << root.err << root.page;
  EXPECT_EQ(
      listedKeys(root.page),
      (std::vector<std::string>{
          "add-assassin", "add-event", "add-event-with-report", "add-participant", "add-player",
          "add-player-with-assassin", "add-pseudonym", "add-report", "change-participant-pseudonym",
          "dump-state", "edit-assassin", "edit-event", "edit-pseudonym", "edit-report",
          "generate-mail", "generate-pages", "logout", "show-plugins", "update-state"}));
  EXPECT_NE(root.page.find(pageHead("Select Command") +
                           "<p>\n"
                           "   Select a command from the list below:\n"
                           "</p>\n"
                           "<ul class='commandlist'>\n"
                           "   <li>\n"
                           "<a href=\"umpire.cgi?add-assassin\">Add Assassin</a>\n"
                           "      - Give a player another instance in the game\n"
                           "   </li>\n"),
            std::string::npos)
      << root.page;
  EXPECT_NE(root.page.find("</ul>\n<form action='umpire.cgi' method='post'>"), std::string::npos);
  EXPECT_NE(root.page.find("<td>Run at time</td>"), std::string::npos);
  EXPECT_TRUE(root.page.ends_with(pageFoot(kEnvBackLink, kRoot))) << root.page;

  const CgiAnswer player = logIn(kPlayer, kPlayerPassword);
  ASSERT_EQ(player.status, 0) << player.err;
  EXPECT_EQ(listedKeys(player.page),
            (std::vector<std::string>{"add-event", "add-event-with-report", "add-participant",
                                      "add-pseudonym", "add-report", "change-participant-pseudonym",
                                      "edit-event", "edit-pseudonym", "edit-report", "logout"}));
}

TEST_F(UmpireTest, PostedLogInSetsTokenCookiesThatLogInTheNextRequest) {
  // Symptom mended: the password itself travelled in the "authpw" cookie.
  const CgiAnswer a = logIn(kPlayer, kPlayerPassword);
  ASSERT_EQ(a.status, 0) << a.err;
  const std::vector<std::string> cookies = a.cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_TRUE(cookies[0].starts_with("authpw=")) << cookies[0];
  EXPECT_TRUE(cookies[1].starts_with("authuser=alice%40example.org;") ||
              cookies[1].starts_with("authuser=alice@example.org;"))
      << cookies[1];
  // And the browser is known to the address from now on (LogInTest).
  EXPECT_TRUE(cookies[2].starts_with("authdevice")) << cookies[2];
  for (const std::string& c : cookies) {
    SCOPED_TRACE(c);
    EXPECT_NE(c.find("; path=/ketterby; expires="), std::string::npos);
    EXPECT_NE(c.find(" GMT"), std::string::npos);
    EXPECT_NE(c.find("; secure"), std::string::npos);
    EXPECT_EQ(c.find(kPlayerPassword), std::string::npos);
  }
  const CgiAnswer next = umpire({"", "", cookieHeader(a)});
  EXPECT_NE(next.page.find(pageHead("Select Command")), std::string::npos) << next.page;
  EXPECT_TRUE(next.cookies().empty());
}

TEST_F(UmpireTest, CookiePathIgnoredASlashInTheQueryString) {
  // Symptom mended: a "/" in the query string made the cookie path wrong.
  // Apache passes the raw query in REQUEST_URI; its slashes are not the folder.
  CgiRequest request{
      "", "authuser=" + formEncode(kPlayer) + "&authpw=" + kPlayerPassword + "&authlogin=true"};
  request.env["REQUEST_URI"] = "/ketterby/umpire.cgi?a/b/c";
  const CgiAnswer a = umpire(request);
  ASSERT_EQ(a.cookies().size(), 3u);
  for (const std::string& c : a.cookies())
    EXPECT_NE(c.find("; path=/ketterby;"), std::string::npos) << c;
}

TEST_F(UmpireTest, PlayerAskingForARootCommandGetsCommandNotFoundAndNothingIsWritten) {
  const std::string cookie = cookieHeader(logIn(kPlayer, kPlayerPassword));
  const std::string before = rowCounts();
  for (const std::string key : {"generate-pages", "add-player", "no-such-command"}) {
    SCOPED_TRACE(key);
    const CgiAnswer a = umpire({key, "", cookie});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.page, pageHead("Command Not Found") +
                          "<p>\n"
                          "   You have specified an invalid command (" +
                          key +
                          ")\n"
                          "</p>\n" +
                          pageFoot(kEnvBackLink, kRoot));
  }
  EXPECT_EQ(rowCounts(), before);
}

TEST_F(UmpireTest, CommandKeyIsTakenFromTheQueryWhenTheServerPassesNoArgument) {
  const std::string root = cookieHeader(logIn(kRoot, kRootPassword));
  CgiRequest bare("show-plugins", "", root);
  bare.asArgument = false;
  EXPECT_NE(umpire(bare).page.find("<li>vanilla</li>"), std::string::npos);
  // A variable with a value is no command.
  EXPECT_NE(umpire({"x=1", "", root}).page.find(pageHead("Select Command")), std::string::npos);
}

TEST_F(UmpireTest, ActingTimeFromNowtimeShowsOnTheHeadAndTravelsInLinksAndForms) {
  const std::string cookie = cookieHeader(logIn(kRoot, kRootPassword));
  const CgiAnswer a = umpire({"", "nowtime=" + formEncode("1-3-2027 12:00:00"), cookie});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("   <h2>Acting at time: 1-3-2027 12:00:00</h2>\n   <hr />\n"),
            std::string::npos);
  EXPECT_NE(a.page.find("<a href=\"umpire.cgi?logout&amp;nowtime=1-3-2027 12:00:00\">Logout</a>"),
            std::string::npos);
  EXPECT_NE(a.page.find("<a href=\"umpire.cgi?nowtime=1-3-2027 12:00:00\">Go Back to Function "
                        "List</a>"),
            std::string::npos);
  EXPECT_NE(a.page.find("name=\"nowtime\" value=\"1-3-2027 12:00:00\""), std::string::npos);

  // The same from the query string.
  const CgiAnswer get = umpire({"nowtime=2-3-2027+9:05:00", "", cookie});
  EXPECT_NE(get.page.find("<h2>Acting at time: 2-3-2027 9:05:00</h2>"), std::string::npos);
}

TEST_F(UmpireTest, RunAtTimeWithItsFieldClearedActsNow) {
  // Clearing the field to go back to now got "Input Refused" (400).
  const std::string cookie = cookieHeader(logIn(kRoot, kRootPassword));
  for (const std::string body : {"nowtime=&submit=Run+At+Time", "nowtime=+++&submit=Run+At+Time",
                                 "submit=Run+At+Time&nowtime="}) {
    SCOPED_TRACE(body);
    const CgiAnswer a = umpire({"", body, cookie});
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_TRUE(a.page.starts_with(pageHead("Select Command"))) << a.page;
    EXPECT_EQ(a.page.find("Acting at time"), std::string::npos);
    EXPECT_EQ(a.page.find("nowtime="), std::string::npos);
    // The field offers the time it acts at: now.
    EXPECT_NE(a.page.find("name=\"nowtime\" value=\""), std::string::npos);
  }
  EXPECT_EQ(umpire({"nowtime=", "", cookie}).page.find("Acting at time"), std::string::npos);
}

TEST_F(UmpireTest, LogoutClearsBothCookiesWithTheLogInPathAndFlags) {
  // Symptom mended: logout's bare cookies left the log-in cookies in place.
  const CgiAnswer in = logIn(kPlayer, kPlayerPassword);
  const CgiAnswer out = umpire({"logout", "confirm=true", cookieHeader(in)});
  ASSERT_EQ(out.status, 0) << out.err;
  const std::vector<std::string> cookies = out.cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_TRUE(cookies[0].starts_with("authpw=;")) << cookies[0];
  EXPECT_TRUE(cookies[1].starts_with("authuser=;")) << cookies[1];
  for (const std::string& c : cookies) {
    SCOPED_TRACE(c);
    EXPECT_NE(c.find("; path=/ketterby; expires=Thu, 01-Jan-1970 00:00:00 GMT"),
              std::string::npos);
    EXPECT_NE(c.find("; secure"), std::string::npos);
  }
  EXPECT_EQ(out.page, pageHead("logout") +
                          "<p>\n"
                          "  Thank you, alice@example.org, you have been logged out.\n"
                          "</p>\n" +
                          pageFoot(kEnvBackLink, kRoot));
  // What the browser then sends back is no log-in.
  const CgiAnswer after = umpire({"", "", "authpw=; authuser="});
  EXPECT_NE(after.page.find("   Please log in.\n"), std::string::npos);
}

TEST_F(UmpireTest, LogoutWithoutCGISoDoesNotCarryTheLogInOnInTheBackLink) {
  // Symptom mended: without CGI.so the logout page's links logged the user back in.
  const CgiAnswer in = umpire(
      {"", "authuser=" + formEncode(kPlayer) + "&authpw=" + kPlayerPassword + "&authlogin=true"},
      false);
  // Without cookies the forms carry the token, never the password.
  static const std::regex hidden("name=\"authpw\" value=\"([0-9]+\\.[0-9]+\\.[0-9a-f]{64})\"");
  std::smatch token;
  ASSERT_TRUE(std::regex_search(in.page, token, hidden)) << in.page;
  EXPECT_EQ(in.page.find(kPlayerPassword), std::string::npos);
  const CgiAnswer out =
      umpire({"logout", "authuser=" + formEncode(kPlayer) + "&authpw=" + token[1].str() +
                            "&confirm=true"},
             false);
  EXPECT_NE(out.page.find("Thank you, alice@example.org, you have been logged out."),
            std::string::npos);
  EXPECT_TRUE(out.page.ends_with(pageFoot(noEnvBackLink("", ""), kRoot))) << out.page;
}

TEST_F(UmpireTest, ShowPluginsListsTheConfiguredPluginsToRoot) {
  const std::string cookie = cookieHeader(logIn(kRoot, kRootPassword));
  const CgiAnswer a = umpire({"show-plugins", "", cookie});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page, pageHead("show-plugins") +
                        "<p>\n"
                        "  I have instantiated the following plugins:\n"
                        "</p>\n"
                        "<ul>\n"
                        "   <li>vanilla</li>\n"
                        "</ul>\n" +
                        pageFoot(kEnvBackLink, kRoot));
}

TEST_F(UmpireTest, EveryPageOfTheRoadIsWellFormed) {
  const std::string root = cookieHeader(logIn(kRoot, kRootPassword));
  const std::string nowtime = "nowtime=" + formEncode("1-3-2027 12:00:00");
  const CgiAnswer pages[] = {
      umpire({"edit-event,12", "note=" + formEncode("<a & b>")}, false),
      umpire({"", nowtime, root}),
      umpire({"", nowtime}, false),
      umpire({"<oops>", "", root}),
      umpire({"show-plugins", nowtime, root}),
      umpire({"add-event", "", root}),
      umpire({"logout", "", root}),
  };
  for (const CgiAnswer& a : pages) {
    SCOPED_TRACE(a.page);
    EXPECT_EQ(xmlProblems(a.page), "");
  }
}

// Tokens the cookie check must refuse, made in this process with the game's key.
TEST_F(UmpireTest, ForgedExpiredOrStaleTokensAndPasswordsInCookiesDoNotLogIn) {
  // Symptom mended: a cookie log-in never expired and outlived a password change.
  ASSERT_EQ(chdir(gameDir.c_str()), 0);
  const int64_t now = Clock::currentTimeMillis();
  const int alice = playerId(kPlayer);
  const int umpireRow = playerId(kRoot);
  const std::string valid = LoginToken::make(alice, kPlayer, kPlayerPassword, now + 60000);
  // `valid` naming another row than the one it was signed for.
  const auto withRowId = [&](const std::string& id) {
    const size_t first = valid.find('.'), last = valid.rfind('.');
    return valid.substr(0, first + 1) + id + valid.substr(last);
  };
  // As the version before signed it, over the expiry alone: still taken, or every
  // log-in would end with the update.
  const std::string expiry = std::to_string(now + 60000);
  const std::string earlierForm =
      expiry + "." +
      GameSecret::sign(std::to_string(std::strlen(kPlayer)) + ":" + kPlayer + "|" + expiry + "|" +
                       std::to_string(std::strlen(kPlayerPassword)) + ":" + kPlayerPassword);
  struct Case {
    const char* what;
    std::string cookie;
    bool loggedIn;
  } cases[] = {
      {"a fresh token", "authuser=alice@example.org; authpw=" + valid, true},
      {"the password itself", std::string("authuser=alice@example.org; authpw=") + kPlayerPassword,
       false},
      {"a forged signature",
       "authuser=alice@example.org; authpw=" + valid.substr(0, valid.size() - 1) +
           (valid.back() == '0' ? "1" : "0"),
       false},
      {"a later expiry than signed",
       "authuser=alice@example.org; authpw=" + std::to_string(now + 99999999) +
           valid.substr(valid.find('.')),
       false},
      {"an expired token",
       "authuser=alice@example.org; authpw=" +
           LoginToken::make(alice, kPlayer, kPlayerPassword, now - 1000),
       false},
      {"another user's token", "authuser=umpire@example.org; authpw=" + valid, false},
      {"a token for an old password",
       "authuser=alice@example.org; authpw=" +
           LoginToken::make(alice, kPlayer, "oldpw", now + 60000),
       false},
      {"another row's id than signed",
       "authuser=alice@example.org; authpw=" + withRowId(std::to_string(umpireRow)), false},
      {"the umpire's row id and address", "authuser=umpire@example.org; authpw=" +
                                              withRowId(std::to_string(umpireRow)), false},
      {"a row id that is no number",
       "authuser=alice@example.org; authpw=" + withRowId("0/**/OR/**/1=1"), false},
      {"a row id of two parts",
       "authuser=alice@example.org; authpw=" + withRowId(std::to_string(alice) + ".0"), false},
      {"a token of the earlier form", "authuser=alice@example.org; authpw=" + earlierForm, true},
      {"a token of the earlier form given a row id",
       "authuser=alice@example.org; authpw=" + expiry + "." + std::to_string(alice) +
           earlierForm.substr(earlierForm.find('.')),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiAnswer a = umpire({"", "", c.cookie});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.page.find("Please log in.") == std::string::npos, c.loggedIn);
  }
  const auto loggedIn = [&](const std::string& token) {
    const CgiAnswer a = umpire({"", "", "authuser=alice@example.org; authpw=" + token});
    return a.page.find("Please log in.") == std::string::npos;
  };
  // Changing the password ends the token.
  sql("UPDATE " + t("_players") + " SET password = 'newpw' WHERE email = 'alice@example.org'");
  EXPECT_FALSE(loggedIn(valid));
  EXPECT_FALSE(loggedIn(earlierForm));
  // So do changing the row's address and removing the row, though the token
  // names the row.
  const std::string renewed = LoginToken::make(alice, kPlayer, "newpw", now + 60000);
  ASSERT_TRUE(loggedIn(renewed));
  sql("UPDATE " + t("_players") + " SET email = 'alice2@example.org' WHERE pid = " +
      std::to_string(alice));
  EXPECT_FALSE(loggedIn(renewed));
  sql("UPDATE " + t("_players") + " SET email = 'alice@example.org' WHERE pid = " +
      std::to_string(alice));
  ASSERT_TRUE(loggedIn(renewed));
  sql("DELETE FROM " + t("_players") + " WHERE pid = " + std::to_string(alice));
  EXPECT_FALSE(loggedIn(renewed));
}

TEST_F(UmpireTest, LogInKeyFileIsCreatedPrivateAndKeptAcrossRequests) {
  // Symptom mended: nothing signed the log-in, so a cookie could be made up.
  const std::string cookie = cookieHeader(logIn(kPlayer, kPlayerPassword));
  struct stat st;
  ASSERT_EQ(stat((gameDir + "/" + LoginToken::kSecretFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(umpire({"", "", cookie}).page.find("Please log in."), std::string::npos);
}

}  // namespace
}  // namespace oxmere
