// Hostile requests and record texts against the real umpire.cgi: whatever a page
// shows from a request or a record comes out escaped, and no header line can be
// made by a posted value.
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

TEST_F(UmpireTest, MarkupFromRequestsAndRecordsIsShownEscapedNotRun) {
  // Symptom mended: request and record texts were put into pages as markup.
  addPlayerRow("Mallory", "<i>mal@example.org", "malpw");
  const std::string mallory = cookieHeader(logIn("<i>mal@example.org", "malpw"));
  struct Case {
    const char* what;
    CgiRequest request;
    bool native;
    std::string raw;      // must not appear
    std::string escaped;  // must appear
  } cases[] = {
      {"the command asked for, on the log-in form's target",
       {"x'><b>y", ""},
       false,
       "<b>y",
       "x&#39;&gt;&lt;b&gt;y,"},
      {"the command asked for, on Command Not Found",
       {"<b>nope", "", mallory},
       true,
       "(<b>nope)",
       "(&lt;b&gt;nope)"},
      {"a player's address in the logout line",
       {"logout", "confirm=true", mallory},
       true,
       "Thank you, <i>",
       "Thank you, &lt;i&gt;mal@example.org,"},
      {"an acting time in the error page",
       {"", "nowtime=" + formEncode("<b>never</b>"), mallory},
       true,
       "<b>never",
       "&lt;b&gt;never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiAnswer a = umpire(c.request, c.native);
    EXPECT_EQ(a.page.find(c.raw), std::string::npos) << a.page;
    EXPECT_NE(a.page.find(c.escaped), std::string::npos) << a.page;
  }
}

TEST_F(UmpireTest, LineBreaksInAPasswordNeverReachTheHeaderLines) {
  // Symptom mended: a posted password could add header lines to the answer.
  // In the middle: the request decoding trims line breaks at the ends of a value.
  const std::string password = "pw\r\nSet-Cookie: evil=1\r\nx";
  addPlayerRow("Crlf", "crlf@example.org", password);
  for (const std::string& tried : {password, std::string("wrong\r\nSet-Cookie: evil=1")}) {
    const CgiAnswer a = logIn("crlf@example.org", tried);
    ASSERT_EQ(a.status, 0) << a.err;
    for (const std::string& h : a.headers) {
      SCOPED_TRACE(h);
      EXPECT_EQ(h.find("evil"), std::string::npos);
      EXPECT_EQ(h.find('\r'), std::string::npos);
    }
  }
  // The right password did log in.
  EXPECT_EQ(logIn("crlf@example.org", password).cookies().size(), 3u);
}

}  // namespace
}  // namespace oxmere
