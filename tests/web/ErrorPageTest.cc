// Failures of the real umpire.cgi as the user meets them: one page in the site's
// frame, a status that fits, one line saying what happened and what to do, never
// an error's kind or SQL text, and nothing stored. Requests with other methods
// than GET, HEAD and POST, and bodies sent with a GET, change nothing either.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/PageSetFaults.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

std::string ref(const std::string& cls, int id) {
  return formEncode("__::oxmere." + cls + "(" + std::to_string(id) + ")");
}

CgiRequest withEnv(CgiRequest request, const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) request.env[name] = value;
  return request;
}

bool hasHeader(const CgiAnswer& a, const std::string& line) {
  return std::find(a.headers.begin(), a.headers.end(), line) != a.headers.end();
}

// The umpire's game with Alice's assassin (1) and one event (1), made by the
// program's own commands.
class ErrorPageTest : public UmpireTest {
 protected:
  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    // A request refused before its body is read leaves the body unread.
    signal(SIGPIPE, SIG_IGN);
    root = cookieHeader(logIn(kRoot, kRootPassword));
    ASSERT_EQ(
        umpire({"add-assassin", "pass=2&active=on&submit=Add&player=" + ref("Player", 2), root})
            .status,
        0);
    ASSERT_EQ(umpire({"add-event",
                      "pass=3&assassin0=" + ref("Assassin", 1) + "&event-time=" +
                          formEncode("1-6-2026 10:00:00") + "&headline=kill&active=on&visible=on",
                      root})
                  .status,
              0);
  }
  // The page every failure shows: the site's head and foot around one line.
  static void expectErrorPage(const CgiAnswer& a, const std::string& status,
                              const std::string& title, const std::string& line) {
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(hasHeader(a, "Status: " + status)) << testing::PrintToString(a.headers);
    EXPECT_TRUE(a.page.starts_with(pageHead(title) + "<p>\n   ")) << a.page;
    EXPECT_NE(a.page.find(line), std::string::npos) << a.page;
    EXPECT_TRUE(a.page.ends_with("</html>\n")) << a.page;
    EXPECT_EQ(xmlProblems(a.page), "");
    for (const char* never : {"oxmere.", "Exception", "class ", "SQL", "INSERT", "column"})
      EXPECT_EQ(a.page.find(never), std::string::npos) << never;
    // The details are in the server's log.
    EXPECT_NE(a.err.find("CGI error: class "), std::string::npos) << a.err;
  }

  std::string root;
};

TEST_F(ErrorPageTest, InputTheProgramWillNotTakeIsRefusedWithItsLimitAndNothingStored) {
  // Symptom: each of these gave "Exception in CGI", a class name and status 200.
  const std::string event = "&event=" + ref("Event", 1) + "&assassin=" + ref("Assassin", 1);
  struct Case {
    std::string what;
    CgiRequest request;
    std::string status, title, line;
  } cases[] = {
      {"a pseudonym that is not UTF-8",
       {"add-pseudonym", "submit=Add&pseudonym=Owl%FF%FE&assassin=" + ref("Assassin", 1), root},
       "400 Bad Request",
       "",
       ""},
      {"an id out of range",
       {"edit-assassin,99999999999999999999", "", root},
       "400 Bad Request",
       "Input Refused",
       "&quot;99999999999999999999&quot; is not a number this program can take"},
      {"a stored reference naming an id out of range",
       {"add-pseudonym",
        "submit=Add&pseudonym=Owl&assassin=" +
            formEncode("__::oxmere.Assassin(99999999999999999999)"),
        root},
       "400 Bad Request",
       "Input Refused",
       "The request names a record by a number no record has (99999999999999999999)."},
      {"a time that is not one",
       {"", "nowtime=soon", root},
       "400 Bad Request",
       "Input Refused",
       "&quot;soon&quot; is not a time: write it as d-M-yyyy H:mm:ss"},
      {"a body over 1 MB",
       withEnv({"add-pseudonym", "submit=Add&pseudonym=Owl", root},
               {{"CONTENT_LENGTH", "2000000"}}),
       "413 Content Too Large", "Request Too Large",
       "The form sent 2000000 bytes, more than the 1048576 bytes this program takes. Nothing "
       "was read or stored"},
      {"a PUT with a valid token from another site",
       withEnv({"add-pseudonym", "submit=Add&pseudonym=Owl&assassin=" + ref("Assassin", 1), root},
               {{"REQUEST_METHOD", "PUT"}, {"HTTP_ORIGIN", "https://evil.example"}}),
       "405 Method Not Allowed", "Method Not Allowed",
       "This program answers only GET, HEAD and POST requests, not PUT."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = allTables();
    const CgiAnswer a = umpire(c.request);
    if (c.title.empty()) {
      // Text that is not UTF-8 may be turned away where it enters, or by the
      // database: either way with this status, and no error's kind shown.
      EXPECT_TRUE(hasHeader(a, "Status: " + c.status)) << testing::PrintToString(a.headers);
      EXPECT_EQ(a.page.find("Exception"), std::string::npos) << a.page;
    } else {
      expectErrorPage(a, c.status, c.title, c.line);
    }
    EXPECT_EQ(allTables(), before);
  }
  EXPECT_TRUE(hasHeader(umpire(std::end(cases)[-1].request), "Allow: GET, HEAD, POST"));
  // Text over its limit, posted from the user's own form, gets that form back with
  // the line (WebUnpublishableTextTest) in place of this page.
  const struct {
    std::string what, query, body, line;
  } overLimit[] = {
      {"a report over 65,535 bytes", "add-report",
       "pass=3&report=" + std::string(65536, 'r') + event,
       "Report text is too long: 65536 bytes, at most 65535. Nothing was changed."},
      {"a pseudonym over 100 characters", "add-pseudonym",
       "submit=Add&pseudonym=" + std::string(101, 'p') + "&assassin=" + ref("Assassin", 1),
       "Pseudonym is too long: 101 characters, at most 100. Nothing was changed."},
  };
  for (const auto& c : overLimit) {
    SCOPED_TRACE(c.what);
    const std::string before = allTables();
    const CgiAnswer a = umpire({c.query, c.body, root});
    EXPECT_TRUE(hasHeader(a, "Status: 400 Bad Request")) << testing::PrintToString(a.headers);
    EXPECT_TRUE(a.page.starts_with(pageHead(c.query) + "<p>\n   " + c.line)) << a.page;
    EXPECT_EQ(xmlProblems(a.page), "");
    EXPECT_EQ(allTables(), before);
  }
}

TEST_F(ErrorPageTest, ACommitTheDatabaseRefusesShowsNoSuccessLine) {
  // Symptom: the page said "Pseudonym Added." over a write that failed.
  sql("CREATE TRIGGER " + t("_refuse") + " BEFORE INSERT ON " + t("_pseudonyms") +
      " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'");
  const std::string before = allTables();
  const CgiAnswer a =
      umpire({"add-pseudonym", "submit=Add&pseudonym=Owl&assassin=" + ref("Assassin", 1), root});
  expectErrorPage(a, "500 Internal Server Error", "Request Failed",
                  "The database could not carry out this request. Nothing was stored. The "
                  "details are in the server&#39;s log.");
  EXPECT_EQ(a.page.find("Added"), std::string::npos);
  EXPECT_EQ(a.page.find("refused by the test"), std::string::npos);
  EXPECT_NE(a.err.find("refused by the test"), std::string::npos);
  EXPECT_EQ(allTables(), before);
}

TEST_F(ErrorPageTest, ADatabaseThatCannotBeReachedIs503InTheSitesFrame) {
  // Symptom: "Exception in CGI" with the client library's message, status 200, and
  // no word of whether the form was stored.
  const std::string down = testsupport::makeTempDir("dbdown");
  std::string config = testsupport::ProgramResult{}.out;
  {
    std::ifstream in(gameDir + "/config.xml");
    config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t port = config.find("<property name=\"dbport\">");
  ASSERT_NE(port, std::string::npos);
  const size_t value = config.find('>', port) + 1;
  config.replace(value, config.find('<', value) - value, "1");
  std::ofstream(down + "/config.xml") << config;
  const CgiAnswer posted =
      runUmpire(down, {"add-pseudonym", "submit=Add&pseudonym=Owl", root}, true);
  expectErrorPage(posted, "503 Service Unavailable", "Database Unavailable",
                  "The game&#39;s database cannot be reached just now. Nothing was stored. Go "
                  "back to keep what you typed, and send it again in a few minutes.");
  const CgiAnswer opened = runUmpire(down, {"", "", root}, true);
  expectErrorPage(opened, "503 Service Unavailable", "Database Unavailable",
                  "The game&#39;s database cannot be reached just now. Please try again in a "
                  "few minutes.");
}

TEST_F(ErrorPageTest, ADatabaseLostAtTheCommitSaysTheRequestMayBeStored) {
  // Symptom: the connection lost as the request's commit was sent gave "Nothing was
  // stored." when the server may have stored it all and lost only its answer.
  const auto add = [this](const std::string& pseudonym) {
    return CgiRequest{"add-pseudonym",
                      "submit=Add&pseudonym=" + pseudonym + "&assassin=" + ref("Assassin", 1),
                      root};
  };
  const std::string log = gameDir + "/statements.log";
  ASSERT_EQ(
      umpire(withEnv(add("Owl"), testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}})))
          .status,
      0);
  int commit = 0;
  for (const std::string& line : testsupport::linesOf(log))
    if (line.starts_with("sql ") && line.ends_with(" COMMIT")) commit = std::stoi(line.substr(4));
  ASSERT_GT(commit, 0);
  // The game as it was, so that the next run sends the same statements.
  sql("DELETE FROM " + t("_pseudonyms") + " WHERE pseudonym = 'Owl'");
  sql("DELETE FROM " + t("_statechanges") + " WHERE field = 'pseudonym-gain'");
  sql("DELETE FROM " + t("_events") + " ORDER BY eid DESC LIMIT 1");
  const std::string before = allTables();
  const CgiAnswer a = umpire(
      withEnv(add("Lark"),
              testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(commit)}})));
  expectErrorPage(a, "503 Service Unavailable", "Database Unavailable",
                  "The game&#39;s database cannot be reached just now. Part of the request may "
                  "be stored already: look before you send it again.");
  EXPECT_EQ(a.page.find("Nothing was stored"), std::string::npos);
  // The commit never reached the server here: the line says "may".
  EXPECT_EQ(allTables(), before);
}

TEST_F(ErrorPageTest, AGetOrHeadNeverActsOnABody) {
  // Symptom: a GET carrying a body (with a valid token) changed tables.
  const std::string before = allTables();
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    CgiRequest request("add-pseudonym", "submit=Add&pseudonym=Owl&assassin=" + ref("Assassin", 1),
                       root);
    request.env["REQUEST_METHOD"] = method;
    const CgiAnswer a = umpire(request);
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    // The command is only opened: its form, nothing added.
    EXPECT_NE(a.page.find("<form action='umpire.cgi?add-pseudonym'"), std::string::npos) << a.page;
    EXPECT_EQ(allTables(), before);
  }
}

}  // namespace
}  // namespace oxmere
