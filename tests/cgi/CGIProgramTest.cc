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

const std::string kHead =
    "Content-type: text/plain\n"
    "Set-Cookie: testcgi=You%20have%20visited%20us%20already; HttpOnly; SameSite=Strict\n"
    "\n"
    "This is a test CGI program\n";
const std::string kTail = "This is a utf8 string: \u20ac\u00a3\u00a5\u20a9\u20b9\u20bd\n";

class CGIProgramTest : public ::testing::Test {
 protected:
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

  ProgramResult r = run(withLibrary, env, {"edit-event,12"}, {body});
  EXPECT_EQ(r.status, 0) << r.err;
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
  const std::vector<std::string> pieces = {"", "a=1&b=", "2&c=3"};
  ProgramResult r = run(withLibrary, {{"CONTENT_LENGTH", "11"}}, {}, pieces);
  EXPECT_EQ(r.status, 0) << r.err;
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

std::string errorPage(const std::string& kind, const std::string& escapedMessage) {
  return "Content-type: text/html\n"
         "\n"
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
         "<HTML><HEAD>\n"
         "<TITLE>Exception in CGI</TITLE>\n"
         "</HEAD><BODY>\n"
         "<HR>\n"
         "<H1>class " +
         kind +
         "</H1>\n"
         "<P>\n"
         "Exception Message: " +
         escapedMessage +
         "\n"
         "</P>\n"
         "<HR>\n"
         "</BODY></HTML>\n";
}

TEST_F(CGIProgramTest, ErrorPages) {
  // Symptom: the error page showed the raw message (markup ran in the page) and the stack trace.
  struct Case {
    std::string name;
    std::string dir;
    std::map<std::string, std::string> env;
    std::vector<std::string> pieces;
    std::string page;
  };
  const std::string big((1 << 20) + 1, 'x');
  const Case cases[] = {
      {"malformed escape",
       withoutLibrary,
       {},
       {"a=%4"},
       errorPage("oxmere.Exception",
                 "Malformed request: &#39;%&#39; at byte 2 is not followed by two characters")},
      {"markup in CONTENT_LENGTH",
       withLibrary,
       {{"CONTENT_LENGTH", "<b>9</b>"}},
       {"a=1"},
       errorPage("oxmere.IOException",
                 "CONTENT_LENGTH &quot;&lt;b&gt;9&lt;/b&gt;&quot; is not a number of bytes")},
      {"declared body over the cap",
       withLibrary,
       {{"CONTENT_LENGTH", "1048577"}},
       {"a=1"},
       errorPage("oxmere.IOException",
                 "The posted data of 1048577 bytes is over the limit of 1048576 bytes")},
      {"body over the cap without CONTENT_LENGTH",
       withoutLibrary,
       {},
       {big},
       errorPage("oxmere.IOException", "The posted data is over the limit of 1048576 bytes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = run(c.dir, c.env, {}, c.pieces);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.page);
    EXPECT_EQ(r.err.rfind("CGI error: class ", 0), 0u) << r.err;
  }
}

TEST(CGIErrorAfterFlushTest, ErrorPageWithoutHeaderOrHead) {
  const std::string path = testsupport::makeTempDir("cgi_late") + "/out";
  EXPECT_EXIT(
      {
        NativeEnvironment::load("/nonexistent/CGI.so");
        std::istringstream in;
        std::ofstream out(path);
        struct Late : CGI {
          Late(std::istream& i, std::ostream& o) : CGI(i, o) {}
          void cgi(const Variables&, const Variables&, const Environment&, const Variables&,
                   const std::vector<std::string>&) override {
            out("<p>started</p>");
            flush();
            out("never written");
            throw oxmere::IOException("lost <a & b>\r\nforged log line");
          }
        } request(in, out);
        request.doCGI({});
      },
      ::testing::ExitedWithCode(1),
      "CGI error: class oxmere.IOException: lost <a & b>\\\\x0d\\\\x0aforged log line");
  std::ifstream written(path);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "Content-type: text/html\n"
            "\n"
            "<p>started</p>\n"
            "<HR>\n"
            "<H1>class oxmere.IOException</H1>\n"
            "<P>\n"
            "Exception Message: lost &lt;a &amp; b&gt;\r\nforged log line\n"
            "</P>\n"
            "<HR>\n");
}

}  // namespace
}  // namespace brackle::cgi
