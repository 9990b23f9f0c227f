// Forged requests and the log-in against the real umpire.cgi: what a link, a form
// from another page or a replayed log-in token can make the program do, with and
// without "./CGI.so"; the form tokens, the Origin check, the one-button commands,
// the host-only cookies and the log-out that ends the token on the server.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/Clock.h"
#include "web/FormFields.h"
#include "web/LoginToken.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

const std::string kForeignOrigin = "https://127.0.0.1:9443";
const std::string kOwnOrigin = "https://127.0.0.1:8443";

// A game with the statistics plugin, so update-stats is there to forge.
class ForgeryTest : public UmpireTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"stats\" class=\"oxmere.stracciatella.Stracciatella\"></plugin>";
  }
  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    root = cookieHeader(logIn(kRoot, kRootPassword));
    alice = cookieHeader(logIn(kPlayer, kPlayerPassword));
  }
  // The log-in fields a page carries without CGI.so: the address and its token.
  std::string logInWithoutCgiSo() {
    const CgiAnswer in =
        umpire({"", "authuser=" + formEncode(kRoot) + "&authpw=" + formEncode(kRootPassword) +
                        "&authlogin=true"},
               false);
    std::smatch token;
    if (!std::regex_search(in.page, token, std::regex("name=\"authpw\" value=\"([^\"]+)\""))) {
      ADD_FAILURE() << "no log-in token on the page:\n" << in.page;
      return "";
    }
    return "authuser=" + formEncode(kRoot) + "&authpw=" + token[1].str();
  }
  static bool refused(const CgiAnswer& a) {
    return a.page.find("<title>Dunmere University Ketterby: Request Refused</title>") !=
               std::string::npos &&
           std::find(a.headers.begin(), a.headers.end(), "Status: 403 Forbidden") !=
               a.headers.end();
  }
  std::string players() { return sql("SELECT name, email, password FROM " + t("_players")); }

  std::string root, alice;
};

TEST_F(ForgeryTest, FormsCarryATokenBoundToTheLogInAndTheCommand) {
  // Symptom mended: no form carried a token, so any page could post a command's fields.
  const CgiAnswer a = umpire({"add-player", "", root});
  ASSERT_EQ(a.formTokens.size(), 1u) << a.page;
  // Every form shown carries a one-time mark of its own: two tabs, two tokens.
  const CgiAnswer b = umpire({"add-player", "", root});
  ASSERT_EQ(b.formTokens.size(), 1u);
  EXPECT_NE(b.formTokens, a.formTokens);
  EXPECT_NE(umpire({"add-event", "", root}).formTokens, a.formTokens);
  EXPECT_NE(umpire({"add-event", "", alice}).formTokens,
            umpire({"add-event", "", root}).formTokens);
  // A fresh log-in of the same user is another log-in with tokens of its own.
  EXPECT_NE(umpire({"add-player", "", cookieHeader(logIn(kRoot, kRootPassword))}).formTokens,
            a.formTokens);
  // The log-in page and the command list's acting-time form name no command.
  EXPECT_TRUE(umpire({"add-player"}).formTokens.empty());
  EXPECT_TRUE(umpire({"", "", root}).formTokens.empty());
}

TEST_F(ForgeryTest, PostsWithoutTheRightTokenAreRefusedAndChangeNothing) {
  // Symptom mended: a form on another page of the same host added a player as the umpire.
  const std::string fields =
      "pass=2&name=Eve+Evil&email=eve%40example.org&college=Town&water=No+"
      "Water&address=x&notes=y&submit=Add";
  const std::string before = rowCounts() + players();
  // What Alice's form for the command would carry, had she one.
  const std::string alicesToken = formTokenFor(gameDir, CgiRequest("add-player", "", alice));
  ASSERT_FALSE(alicesToken.empty());
  const std::string eventToken = umpire({"add-event", "", root}).formTokens.at(0);
  struct Case {
    const char* what;
    CgiRequest request;
  } cases[] = {
      {"no token", {"add-player", fields, root}},
      {"an empty token", {"add-player", fields + "&formtoken=", root}},
      {"the token of another command", {"add-player", fields + "&formtoken=" + eventToken, root}},
      {"the token of another user", {"add-player", fields + "&formtoken=" + alicesToken, root}},
      {"a made-up token", {"add-player", fields + "&formtoken=" + std::string(64, 'a'), root}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.request.withToken = false;
    const CgiAnswer a = umpire(c.request);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(refused(a)) << a.page;
    EXPECT_NE(a.page.find("This form was not made for your log-in and this command"),
              std::string::npos);
    EXPECT_EQ(rowCounts() + players(), before);
  }
  // The same fields with the form's own token add the player.
  const CgiAnswer added = umpire({"add-player", fields, root});
  EXPECT_FALSE(refused(added)) << added.page;
  EXPECT_NE(players().find("Eve Evil\teve@example.org"), std::string::npos);
}

TEST_F(ForgeryTest, WithoutCGISoTheTokenTravelsInTheFormAndIsCheckedTheSame) {
  // Symptom mended: without CGI.so a page that knew the field names could post a command.
  const std::string login = logInWithoutCgiSo();
  const CgiAnswer open = umpire({"add-player", login}, false);
  ASSERT_EQ(open.formTokens.size(), 1u) << open.page;
  FormFields form(open.page);
  form.set("formtoken", open.formTokens[0]);
  form.set("name", "Eve Evil");
  form.set("email", "eve@example.org");
  CgiRequest forged{form.query(), form.body()};
  forged.body = std::regex_replace(forged.body, std::regex("&formtoken=[0-9a-f]+"), "");
  forged.withToken = false;
  EXPECT_TRUE(refused(umpire(forged, false)));
  EXPECT_EQ(players().find("Eve Evil"), std::string::npos);
  const CgiAnswer posted = umpire({form.query(), form.body()}, false);
  EXPECT_FALSE(refused(posted)) << posted.page;
  EXPECT_NE(players().find("Eve Evil"), std::string::npos);
}

TEST_F(ForgeryTest, ALinkWithACommandsValuesOnlyOpensTheCommand) {
  // Symptom mended: every command took its fields from the query string, so a link acted.
  const std::string before = rowCounts() + players();
  const CgiAnswer a =
      umpire({"add-player&pass=2&name=Eve+Evil&email=eve%40example.org&college=Town", "", root});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("<h3>Add a new player</h3>"), std::string::npos) << a.page;
  EXPECT_EQ(rowCounts() + players(), before);
}

TEST_F(ForgeryTest, CommandsThatActWhenOpenedFirstAskWithOneButton) {
  // Symptom mended: a bare link to update-stats, update-state or generate-pages acted.
  sql("INSERT INTO " + t("_assassins") + " (aid, pid) VALUES (1, 2)");
  sql("INSERT INTO " + t("_events") +
      " (eid, headline, time, modified, active, visible) VALUES (1, '', 1000, 0, 1, 0)");
  sql("INSERT INTO " + t("_statechanges") +
      " (class, event, assassin, pluginName, field, processed, value) VALUES "
      "('oxmere.PluginStateChange', 1, 1, 'stats', 'hasstats', 0, 'true')");
  struct Case {
    const char* key;
    const char* button;
    const char* acted;  // a line of the page once the command ran
  } cases[] = {
      {"update-stats", "Update Stats", "Updating stats, please wait..."},
      {"update-state", "Update State", "   Calculating state, please wait...."},
      {"generate-pages", "Generate Pages", "<h3>Generating News and List Pages</h3>"},
      {"logout", "Log Out", "  Thank you, umpire@example.org, you have been logged out."},
  };
  const std::string initial = rowCounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string before = rowCounts();
    const CgiAnswer opened = umpire({c.key, "", root});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(xmlProblems(opened.page), "");
    EXPECT_EQ(opened.page.find(c.acted), std::string::npos) << opened.page;
    EXPECT_NE(opened.page.find("<form action='umpire.cgi?" + std::string(c.key) +
                               "' method='post'>\n<table>\n   <tr>\n      <td colspan='2' "
                               "style='text-align:center;'>\n         <input type=\"hidden\" "
                               "name=\"confirm\" value=\"true\" />\n         <input "
                               "type='submit' name='submit' value='" +
                               c.button + "' />\n"),
              std::string::npos)
        << opened.page;
    EXPECT_TRUE(opened.cookies().empty());
    EXPECT_EQ(rowCounts(), before);
    // The same confirmation from another page: refused.
    CgiRequest forged{c.key, "confirm=true&submit=" + formEncode(c.button), root};
    forged.withToken = false;
    EXPECT_TRUE(refused(umpire(forged)));
    EXPECT_EQ(rowCounts(), before);
  }
  // The button itself runs the command.
  const CgiAnswer ran = umpire({"update-stats", "confirm=true&submit=Update+Stats", root});
  EXPECT_NE(ran.page.find("Updating stats, please wait...\n... Done."), std::string::npos);
  EXPECT_NE(rowCounts(), initial);
}

TEST_F(ForgeryTest, PostsFromAnotherOriginAreRefusedTheLogInIncluded) {
  // Symptom mended: a form on another site posted a log-in and logged the victim in
  // as the attacker.
  addPlayerRow("Mallory", "mal@example.org", "malpw");
  const std::string login = "authuser=mal%40example.org&authpw=malpw&authlogin=true";
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"https://127.0.0.1:9443", false},                   // another port of the same host
      {"http://127.0.0.1:8443", false},                    // the same port, another scheme
      {"https://evil.example", false},   {"null", false},  // a sandboxed or opaque page
      {"https://127.0.0.1:8443", true},  {"HTTPS://127.0.0.1:8443", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    CgiRequest request{"", login};
    request.env["HTTP_ORIGIN"] = c.origin;
    const CgiAnswer a = umpire(request);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(refused(a), !c.allowed) << a.page;
    EXPECT_EQ(a.cookies().size(), c.allowed ? 3u : 0u);
    if (!c.allowed) {
      EXPECT_NE(a.page.find("This form was sent from a page of another site ("), std::string::npos);
    }
  }
  // The host the browser asked for wins over the server's own name.
  CgiRequest named{"", login};
  named.env["HTTP_HOST"] = "vantrel.test:8443";
  named.env["HTTP_ORIGIN"] = "https://vantrel.test:8443";
  EXPECT_FALSE(refused(umpire(named)));
  named.env["HTTP_ORIGIN"] = kOwnOrigin;
  EXPECT_TRUE(refused(umpire(named)));
  // A command post with its token but from another origin is refused as well.
  CgiRequest command{"update-stats", "confirm=true", root};
  command.env["HTTP_ORIGIN"] = kForeignOrigin;
  const std::string before = rowCounts();
  EXPECT_TRUE(refused(umpire(command)));
  EXPECT_EQ(rowCounts(), before);
  // A link followed from another page sends no Origin and only opens.
  CgiRequest link{"update-stats", "", root};
  link.env["HTTP_ORIGIN"] = kForeignOrigin;
  link.env["REQUEST_METHOD"] = "GET";
  EXPECT_FALSE(refused(umpire(link)));
}

TEST_F(ForgeryTest, LogInCookiesAreHostOnly) {
  // Symptom mended: the cookie's domain was copied from the request's Host header.
  CgiRequest request{"", "authuser=" + formEncode(kPlayer) +
                             "&authpw=" + formEncode(kPlayerPassword) + "&authlogin=true"};
  request.env["SERVER_NAME"] = "example.org";
  request.env["HTTP_HOST"] = "example.org";
  request.env["HTTP_ORIGIN"] = "https://example.org";
  const CgiAnswer a = umpire(request);
  ASSERT_EQ(a.cookies().size(), 3u) << a.page;
  for (const std::string& c : a.cookies()) {
    SCOPED_TRACE(c);
    EXPECT_EQ(c.find("domain="), std::string::npos);
    EXPECT_NE(c.find("; path=/ketterby; expires="), std::string::npos);
  }
}

TEST_F(ForgeryTest, LogOutEndsTheTokenForEveryCopyOfIt) {
  // Symptom mended: a copy of the log-in token kept elsewhere still logged in for
  // eight hours after log-out, and could change the password.
  const CgiAnswer other = umpire({"", "", alice});
  ASSERT_EQ(other.page.find("Please log in."), std::string::npos);
  const CgiAnswer out = umpire({"logout", "confirm=true&submit=Log+Out", alice});
  ASSERT_NE(out.page.find("you have been logged out."), std::string::npos) << out.page;
  EXPECT_NE(umpire({"", "", alice}).page.find("Please log in."), std::string::npos);
  // Not even with a form token made for it.
  const CgiAnswer replay = umpire({"add-event", "pass=2", alice});
  EXPECT_NE(replay.page.find("Please log in."), std::string::npos);
  // The user's other log-ins and other users stay logged in.
  EXPECT_EQ(umpire({"", "", root}).page.find("Please log in."), std::string::npos);
  // The ended tokens are private to the game, like its key.
  struct stat st;
  ASSERT_EQ(stat((gameDir + "/" + LoginToken::kEndedFolder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& entry :
       std::filesystem::directory_iterator(gameDir + "/" + LoginToken::kEndedFolder)) {
    ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
  }

  // Without CGI.so the token travels in hidden fields; log-out ends it the same way.
  const std::string login = logInWithoutCgiSo();
  EXPECT_EQ(umpire({"", login}, false).page.find("Please log in."), std::string::npos);
  umpire({"logout", login + "&confirm=true"}, false);
  EXPECT_NE(umpire({"", login}, false).page.find("Please log in."), std::string::npos);
}

TEST_F(ForgeryTest, ATokenWhoseRowIdIsChangedLogsNobodyIn) {
  // The token names the player row it was made for; the signature covers the id, so
  // pointing it at another row, the umpire's above all, logs in as nobody, whether
  // it travels in a cookie or in the form.
  const std::string umpireRow = std::to_string(playerId(kRoot));
  const std::string aliceRow = std::to_string(playerId(kPlayer));
  // `fields` with the row id of its token replaced.
  const auto pointedAt = [](std::string fields, const std::string& row) {
    std::smatch id;
    if (!std::regex_search(fields, id, std::regex("authpw=[0-9]+\\.([0-9]+)\\.")))
      ADD_FAILURE() << "no token with a row id in " << fields;
    else
      fields.replace(id.position(1), id.length(1), row);
    return fields;
  };
  ASSERT_EQ(pointedAt(alice, aliceRow), alice);
  for (const std::string& user : {std::string(kPlayer), std::string(kRoot)}) {
    SCOPED_TRACE(user);
    const std::string cookie = pointedAt(
        std::regex_replace(alice, std::regex("authuser=[^;]*"), "authuser=" + formEncode(user)),
        umpireRow);
    EXPECT_NE(umpire({"", "", cookie}).page.find("Please log in."), std::string::npos) << cookie;
  }
  // The form's token, the umpire's own, pointed at Alice's row.
  const std::string login = logInWithoutCgiSo();
  ASSERT_EQ(pointedAt(login, umpireRow), login);
  EXPECT_EQ(umpire({"", login}, false).page.find("Please log in."), std::string::npos);
  const std::string moved = pointedAt(login, aliceRow);
  EXPECT_NE(umpire({"", moved}, false).page.find("Please log in."), std::string::npos) << moved;
}

TEST_F(ForgeryTest, EndedTokensLeaveTheListOnceExpired) {
  // Symptom mended: nothing would ever shrink a list of ended log-ins.
  ASSERT_EQ(chdir(gameDir.c_str()), 0);
  const int64_t now = Clock::currentTimeMillis();
  const int alice = playerId(kPlayer), umpire = playerId(kRoot);
  const std::string expired = LoginToken::make(alice, kPlayer, kPlayerPassword, now - 1);
  const std::string live = LoginToken::make(alice, kPlayer, kPlayerPassword, now + 60000);
  const std::string next = LoginToken::make(umpire, kRoot, kRootPassword, now + 60000);
  // The tokens ended, one entry each (the sweep's marker aside).
  auto entries = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(LoginToken::kEndedFolder))
      n += e.path().filename().string().find('-') != std::string::npos;
    return n;
  };
  // The list an earlier version kept is read, and the next log-out moves it.
  std::ofstream(LoginToken::kEndedFile) << expired << "\n" << live << "\n";
  EXPECT_TRUE(LoginToken::ended(live));
  EXPECT_FALSE(LoginToken::check(kPlayer, live, now));
  LoginToken::end(next, now);
  LoginToken::end(next, now);  // twice: one entry
  EXPECT_FALSE(std::filesystem::exists(LoginToken::kEndedFile));
  EXPECT_EQ(entries(), 2u);
  EXPECT_FALSE(LoginToken::check(kRoot, next, now));
  EXPECT_FALSE(LoginToken::check(kPlayer, live, now));
  EXPECT_FALSE(LoginToken::ended(LoginToken::make(alice, kPlayer, kPlayerPassword, now + 60001)));
  // Expired, they leave at a log-out once the last sweep is ten minutes old.
  const int64_t later = now + 60000 + 11 * 60 * 1000;
  LoginToken::end(LoginToken::make(umpire, kRoot, kRootPassword, later + 60000), later);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace oxmere
