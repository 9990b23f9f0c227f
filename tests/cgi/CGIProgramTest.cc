// The toolkit as a web server runs it: the demonstration program in a folder with
// and without "./CGI.so", a clean environment, the body on standard input.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/CgiProcess.h"
#include "cgi/ScriptedCGI.h"
#include "exceptions/IOException.h"
#include "support/TestGame.h"

namespace brackle::cgi {
namespace {

namespace fs = std::filesystem;
using testsupport::ProgramResult;

// The variables whose values the demonstration program lists in its ENV section; envSection gives
// "null" for each one not set. A variable outside this list, such as VANTREL_SECRET in the first
// test, never appears.
const char* const kEnvNames[] = {"SERVER_SOFTWARE",
                                 "SERVER_NAME",
                                 "GATEWAY_INTERFACE",
                                 "SERVER_PROTOCOL",
                                 "SERVER_PORT",
                                 "REQUEST_METHOD",
                                 "PATH_INFO",
                                 "PATH_TRANSLATED",
                                 "SCRIPT_NAME",
                                 "QUERY_STRING",
                                 "REMOTE_HOST",
                                 "REMOTE_ADDR",
                                 "AUTH_TYPE",
                                 "REMOTE_USER",
                                 "REMOTE_IDENT",
                                 "CONTENT_TYPE",
                                 "CONTENT_LENGTH",
                                 "HTTP_ACCEPT",
                                 "HTTP_USER_AGENT",
                                 "HTTP_COOKIE",
                                 "HTTP_ACCEPT_CHARSET",
                                 "HTTP_ACCEPT_ENCODING",
                                 "HTTP_CACHE_CONTROL",
                                 "HTTP_REFERER",
                                 "HTTP_X_FORWARDED_FOR",
                                 "HTTP_HOST",
                                 "REQUEST_URI",
                                 "DOCUMENT_ROOT",
                                 "PATH",
                                 "SERVER_ADDR",
                                 "SCRIPT_FILENAME",
                                 "HTTP_COOKIE2",
                                 "HTTP_CONNECTION",
                                 "LANG",
                                 "REDIRECT_LANG",
                                 "HTTPS",
                                 "HTTP_ORIGIN"};

// kHead is what every successful run writes first, and kTail its last line, which checks that
// multi-byte UTF-8 passes through the program unchanged.
const std::string kHead =
    "Content-type: text/plain\n"
    "Set-Cookie: testcgi=You%20have%20visited%20us%20already; HttpOnly; SameSite=Strict\n"
    "\n"
    "This is a test CGI program\n";
const std::string kTail = "This is a utf8 string: \u20ac\u00a3\u00a5\u20a9\u20b9\u20bd\n";

class CGIProgramTest : public ::testing::Test {
 protected:
  // Two fresh folders, one holding a copy of the built CGI.so and one without it, so each test can
  // run the same program in both modes.
  void SetUp() override {
    withLibrary = testsupport::makeTempDir("cgi_native");
    withoutLibrary = testsupport::makeTempDir("cgi_plain");
    fs::copy_file(VANTREL_BINARY_DIR "/CGI.so", withLibrary + "/CGI.so");
  }

  ProgramResult run(const std::string& dir, std::map<std::string, std::string> env,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& pieces = {}) {
    return testsupport::runCgi(testsupport::builtProgram("testcgi"), dir, env, args, pieces);
  }

  // The "ENV" section for the variables given, every other visible one null.
  static std::string envSection(const std::map<std::string, std::string>& set) {
    // A std::map orders the names bytewise, so the expected section lists them sorted, not in the
    // order of kEnvNames.
    std::map<std::string, std::string> lines;
    for (const char* name : kEnvNames) {
      auto it = set.find(name);
      lines[name] = it == set.end() ? "null" : it->second;
    }
    std::string out = "These are the ENV vars:\n";
    for (const auto& [name, value] : lines) out += "-- " + name + " => " + value + "\n";
    return out;
  }

  std::string withLibrary, withoutLibrary;
};

TEST_F(CGIProgramTest, TheRequestWithAndWithoutEnvironmentAccess) {
  const std::map<std::string, std::string> env = {
      {"REQUEST_METHOD", "POST"},
      {"CONTENT_LENGTH", "11"},
      {"QUERY_STRING", "logout"},
      {"HTTP_COOKIE", "first=1; second=2"},
      {"REQUEST_URI", "/ketterby/umpire.cgi?logout"},
      {"SERVER_NAME", "localhost"},
      {"VANTREL_SECRET", "not one of the visible variables"},
  };
  const std::string body = "a=1&b=2&a=3";

  // The argument "edit-event,12" is split at the comma into two params. Posted values with the
  // same name are gathered, as a => [1, 3]. A query without "=" gives logout an empty value.
  ProgramResult r = run(withLibrary, env, {"edit-event,12"}, {body});
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected ENV section leaves out the variable that is not in kEnvNames.
  std::map<std::string, std::string> visible = env;
  visible.erase("VANTREL_SECRET");
  EXPECT_EQ(r.out, kHead +
                       "These are the params:\n-- edit-event\n-- 12\n"
                       "These are the POST vars:\n-- a => [1, 3]\n-- b => 2\n"
                       "These are the GET vars:\n-- logout => \n" +
                       envSection(visible) +
                       "These are the COOKIEs:\n-- first => 1\n-- second => 2\n" + kTail);

  // Without the library: no query string, cookies or environment; the body is
  // read to the end of input.
  r = run(withoutLibrary, env, {"edit-event,12"}, {body});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kHead +
                       "These are the params:\n-- edit-event\n-- 12\n"
                       "These are the POST vars:\n-- a => [1, 3]\n-- b => 2\n"
                       "These are the GET vars:\n"
                       "These are the ENV vars:\n"
                       "These are the COOKIEs:\n" +
                       kTail);
}

TEST_F(CGIProgramTest, BodySentInPiecesIsReadWhole) {
  // Symptom: a body that arrived after the headers, or in pieces, was read as empty or cut short.
  const std::string expected = kHead +
                               "These are the params:\n"
                               "These are the POST vars:\n-- a => 1\n-- b => 2\n-- c => 3\n"
                               "These are the GET vars:\n";
  // An empty first piece, then the pair b=2 split across two pieces: the program has to keep
  // reading until it has CONTENT_LENGTH bytes with the library, or until the end of input without
  // it.
  const std::vector<std::string> pieces = {"", "a=1&b=", "2&c=3"};
  ProgramResult r = run(withLibrary, {{"CONTENT_LENGTH", "11"}}, {}, pieces);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the start is compared, because the rest (ENV and cookies) differs between the two modes.
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);

  r = run(withoutLibrary, {}, {}, pieces);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

TEST_F(CGIProgramTest, BodyIsReadToContentLength) {
  // Bytes after CONTENT_LENGTH are not the request's.
  ProgramResult r = run(withLibrary, {{"CONTENT_LENGTH", "3"}}, {}, {"a=1&b=2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("These are the POST vars:\n-- a => 1\nThese are the GET vars:\n"),
            std::string::npos)
      << r.out;

  // Input that ends early gives no posted variables and says so.
  r = run(withLibrary, {{"CONTENT_LENGTH", "10"}}, {}, {"a=1"});
  // The exit status stays 0; the error line comes after the headers and before the program's own
  // first line, and no posted variables are listed.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "Content-type: text/plain\n"
      "Set-Cookie: testcgi=You%20have%20visited%20us%20already; HttpOnly; SameSite=Strict\n"
      "\n"
      "ERROR: IOException: standard input ended after 3 of 10 bytes\n"
      "This is a test CGI program\n"
      "These are the params:\n"
      "These are the POST vars:\n"
      "These are the GET vars:\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

// The expected failure page: a Status header, any extra headers before Content-type, and a line
// the caller has already escaped as the page must show it.
std::string errorPage(const std::string& status, const std::string& escapedLine,
                      const std::string& moreHeaders = "") {
  return "Status: " + status + "\n" + moreHeaders +
         "Content-type: text/html\n"
         "\n"
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
         "<HTML><HEAD>\n"
         "<TITLE>Request Failed</TITLE>\n"
         "</HEAD><BODY>\n"
         "<HR>\n"
         "<P>\n" +
         escapedLine +
         "\n"
         "</P>\n"
         "<HR>\n"
         "</BODY></HTML>\n";
}

// Every case exits with status 1, standard output holds the error page and nothing else, and
// standard error starts with "CGI error: class ". In the page, apostrophes become &#39; and markup
// from the request is escaped.
TEST_F(CGIProgramTest, ErrorPages) {
  // Symptom: every failure was "Exception in CGI" with a class name and status 200;
  // a body over the limit was a raw IOException, a PUT was read like a POST.
  struct Case {
    std::string name;
    std::string dir;
    std::map<std::string, std::string> env;
    std::vector<std::string> pieces;
    std::string page;
  };
  // One byte over the 1048576-byte cap, sent with no CONTENT_LENGTH, so the cap must be found
  // while reading.
  const std::string big((1 << 20) + 1, 'x');
  const Case cases[] = {
      {"malformed escape",
       withoutLibrary,
       {},
       {"a=%4"},
       errorPage("400 Bad Request",
                 "Malformed request: &#39;%&#39; at byte 2 is not followed by two hexadecimal "
                 "digits.")},
      {"markup in CONTENT_LENGTH",
       withLibrary,
       {{"CONTENT_LENGTH", "<b>9</b>"}},
       {"a=1"},
       errorPage("400 Bad Request",
                 "CONTENT_LENGTH &quot;&lt;b&gt;9&lt;/b&gt;&quot; is not a number of bytes.")},
      {"declared body over the cap",
       withLibrary,
       {{"CONTENT_LENGTH", "1048577"}},
       {"a=1"},
       errorPage("413 Content Too Large",
                 "The form sent 1048577 bytes, more than the 1048576 bytes this program takes.")},
      {"body over the cap without CONTENT_LENGTH",
       withoutLibrary,
       {},
       {big},
       errorPage("413 Content Too Large",
                 "The form sent more than the 1048576 bytes this program takes.")},
      {"a method that is not GET, HEAD or POST",
       withLibrary,
       {{"REQUEST_METHOD", "PUT"}, {"CONTENT_LENGTH", "3"}},
       {"a=1"},
       errorPage("405 Method Not Allowed",
                 "This program answers only GET, HEAD and POST requests, not PUT.",
                 "Allow: GET, HEAD, POST\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = run(c.dir, c.env, {}, c.pieces);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.page);
    EXPECT_EQ(r.err.rfind("CGI error: class ", 0), 0u) << r.err;
  }
}

// GET and HEAD each come with a body and a CONTENT_LENGTH, yet the POST section stays empty.
TEST_F(CGIProgramTest, AGetNeverHasItsBodyRead) {
  // Symptom: a GET carrying a body had its posted values acted on.
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    ProgramResult r =
        run(withLibrary, {{"REQUEST_METHOD", method}, {"CONTENT_LENGTH", "3"}}, {}, {"a=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("These are the POST vars:\nThese are the GET vars:\n"), std::string::npos)
        << r.out;
  }
}

// A request that writes `lines` page lines, flushes, and then fails; its output
// goes to the file `path`.
void lateFailure(const std::string& path, size_t lines) {
  NativeEnvironment::load("/nonexistent/CGI.so");
  // Writes a header and the given number of lines, flushes, then writes one more line and throws.
  // The exception text holds markup and a CR LF, to check how both the page and the log show them.
  struct Late : CGI {
    Late(std::istream& i, std::ostream& o) : CGI(i, o) {}
    void cgi(const Variables&, const Variables&, const Environment&, const Variables&,
             const std::vector<std::string>&) override {
      header("X-Page", "1");
      for (size_t i = 0; i < lines; ++i) out("<p>started</p>");
      flush();
      out("never written");
      throw oxmere::IOException("lost <a & b>\r\nforged log line");
    }
    // Set after construction and before doCGI, which reads it inside cgi.
    size_t lines = 0;
  };
  std::istringstream in;
  std::ofstream out(path);
  Late request(in, out);
  request.lines = lines;
  // With an empty argument list; the failure is expected to end the process with exit code 1,
  // which is why it runs under EXPECT_EXIT.
  request.doCGI({});
}

TEST(CGIErrorAfterFlushTest, AHeldPageIsReplacedWholeAndALargeOneEndsWithTheError) {
  // Symptom: a failure after a progress line (the database lost halfway) appended
  // the error to the half page already sent, with status 200.
  for (const size_t lines : {size_t{1}, CGI::kHoldLimit / 10}) {
    // One held line, and kHoldLimit / 10 lines: each line is 15 bytes with its newline, so the
    // larger count writes one and a half times kHoldLimit.
    SCOPED_TRACE(lines);
    const std::string path = testsupport::makeTempDir("cgi_late") + "/out";
    EXPECT_EXIT(lateFailure(path, lines), ::testing::ExitedWithCode(1),
                "CGI error: class oxmere.IOException: lost <a & b>\\\\x0d\\\\x0aforged log line");
    std::ifstream written(path);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    const std::string line =
        "The request could not be completed. The details are in the server&#39;s log.";
    // A held page is replaced whole by a 500 page whose line names no detail; neither the header,
    // the lines nor "never written" appear.
    if (lines == 1) {
      EXPECT_EQ(text, errorPage("500 Internal Server Error", line));
    } else {
      // Past kHoldLimit the page went out as it was made; the error ends it.
      std::string page = "Content-type: text/html\nX-Page: 1\n\n";
      for (size_t i = 0; i < lines; ++i) page += "<p>started</p>\n";
      EXPECT_EQ(text, page + "<HR>\n<P>\n" + line + "\n</P>\n<HR>\n");
    }
  }
}

}  // namespace
}  // namespace brackle::cgi
