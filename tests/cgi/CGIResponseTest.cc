// The response the toolkit writes: header block, cookie lines, page lines.
#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "cgi/CGIHeaderSentException.h"
#include "cgi/ScriptedCGI.h"
#include "exceptions/Exception.h"

namespace brackle::cgi {
namespace {

using ResponseTest = NoEnvironmentTest;

TEST_F(ResponseTest, OneLinePerHeaderWhateverTheCaseOfItsNameInTheOrderFirstSet) {
  // Symptom: every response carried two content-type lines, "Content-type:
  // text/html" and "Content-Type: text/html; charset=UTF-8" (names were compared
  // with their case); a server that keeps the first loses the charset.
  ScriptedCGI request("", [](ScriptedCGI& r, const Variables&) {
    r.header("Refresh", "2; URL=umpire.cgi?edit-event,1");
    r.header("Content-Type", "text/html; charset=UTF-8");
    r.header("REFRESH", "2; URL=umpire.cgi?edit-event,7");  // replaced in its place
    r.header("X-Last", "1");
    r.out("<p>");
    r.out("done");
  });
  request.doCGI({});
  EXPECT_EQ(request.written(),
            "Content-Type: text/html; charset=UTF-8\n"
            "REFRESH: 2; URL=umpire.cgi?edit-event,7\n"
            "X-Last: 1\n"
            "\n"
            "<p>\n"
            "done\n");
}

TEST_F(ResponseTest, CookieLines) {
  // Symptom: west of GMT-8 the log-in cookie arrived already expired (local time
  // written with a zone the browser reads as GMT); values went out raw.
  setenv("TZ", "America/Anchorage", 1);
  tzset();
  ScriptedCGI request;
  request.setcookie("testcgi", "You have visited us already");
  request.setcookie("authuser", "", std::nullopt, std::nullopt, std::nullopt, false);
  request.setcookie("authuser", "umpire@example.org", "/ketterby", "vantrel.test",
                    int64_t{1800000000000}, true);
  request.setcookie("authpw", "a b;c=d,e\r\nSet-Cookie: x=1", std::nullopt, "127.0.0.1",
                    int64_t{1800000000999}, false);
  request.flush();
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(request.written(),
            "Set-Cookie: testcgi=You%20have%20visited%20us%20already; HttpOnly; SameSite=Strict\n"
            "Set-Cookie: authuser=; HttpOnly; SameSite=Strict\n"
            "Set-Cookie: authuser=umpire%40example.org; path=/ketterby; domain=vantrel.test; "
            "expires=Fri, 15-Jan-2027 08:00:00 GMT; secure; HttpOnly; SameSite=Strict\n"
            "Set-Cookie: authpw=a%20b%3Bc%3Dd%2Ce%0D%0ASet-Cookie%3A%20x%3D1; domain=127.0.0.1; "
            "expires=Fri, 15-Jan-2027 08:00:00 GMT; HttpOnly; SameSite=Strict\n"
            "\n");
}

TEST_F(ResponseTest, LineBreaksCannotEnterTheHeaderBlock) {
  // Symptom: a CR or LF in a header or cookie part started a header line of the request's choosing.
  ScriptedCGI request;
  EXPECT_THROW(request.header("Refresh", "2; URL=x\r\nSet-Cookie: authpw=1"), oxmere::Exception);
  EXPECT_THROW(request.header("X-A\nB", "1"), oxmere::Exception);
  EXPECT_THROW(request.header("X-A", std::string("a\0b", 3)), oxmere::Exception);
  EXPECT_THROW(request.setcookie("a\rb", "1"), oxmere::Exception);
  EXPECT_THROW(request.setcookie("a", "1", "/x\n", std::nullopt, std::nullopt, false),
               oxmere::Exception);
  EXPECT_THROW(
      request.setcookie("a", "1", std::nullopt, "h; domain=evil.example", std::nullopt, false),
      oxmere::Exception);
  request.flush();
  EXPECT_EQ(request.written(), "\n");
}

TEST_F(ResponseTest, AfterTheFirstFlushOnlyPageLines) {
  ScriptedCGI request;
  request.header("Content-Type", "text/plain");
  request.out("one");
  request.flush();
  request.out("two");
  EXPECT_THROW(request.header("X-Late", "1"), CGIHeaderSentException);
  EXPECT_THROW(request.setcookie("late", "1"), CGIHeaderSentException);
  EXPECT_THROW(request.setcookie("late", "1", "/", std::nullopt, std::nullopt, true),
               CGIHeaderSentException);
  request.flush();
  request.flush();
  EXPECT_EQ(request.written(), "Content-Type: text/plain\n\none\ntwo\n");
  try {
    request.header("X", "1");
  } catch (const CGIHeaderSentException& e) {
    EXPECT_EQ(e.what(), std::string("Headers already sent by CGI"));
  }
}

TEST_F(ResponseTest, PostedDataWithoutContentLengthIsReadToTheEndOfInput) {
  std::string seen;
  ScriptedCGI request("a=1&b=x%26y&a=3", [&](ScriptedCGI&, const Variables& POST) {
    seen = std::get<std::string>(POST.at("b")) + "|" +
           std::get<std::vector<std::string>>(POST.at("a"))[1];
  });
  request.doCGI({});
  EXPECT_EQ(seen, "x&y|3");
}

}  // namespace
}  // namespace brackle::cgi
