// Fixture for the web program's end-to-end tests: runs the real umpire.cgi in a
// game folder the way Apache does (the query without "=" as the first argument,
// the CGI variables in the environment, the posted body on standard input), with
// or without "./CGI.so" beside it, and splits the answer into header lines and page.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "plugin/WebRequestState.h"
#include "support/TestGame.h"

namespace oxmere {

struct CgiAnswer {
  int status = -1;
  std::vector<std::string> headers;  // header lines, in order
  // Everything after the empty line, without the forms' token lines: a token
  // changes with every log-in, and what a page shows is compared without it.
  std::string page;
  std::vector<std::string> formTokens;  // the tokens taken out, in page order
  std::string err;
  // The Set-Cookie lines, without "Set-Cookie: ".
  std::vector<std::string> cookies() const {
    std::vector<std::string> found;
    for (const std::string& h : headers)
      if (h.rfind("Set-Cookie: ", 0) == 0) found.push_back(h.substr(12));
    return found;
  }
};

struct CgiRequest {
  CgiRequest(std::string query = "", std::string body = "", std::string cookie = "")
      : query(std::move(query)), body(std::move(body)), cookie(std::move(cookie)) {}

  std::string query;  // without "=": also the first argument, as Apache passes it
  std::string body;   // posted, application/x-www-form-urlencoded
  std::string cookie;
  std::map<std::string, std::string> env;  // added to or replacing Apache's
  bool asArgument = true;                  // false: a server that passes no argument
  // A posted body goes as the program's own form for the command would send it:
  // with the form token of the log-in it carries (cookie or hidden fields), unless
  // it holds one already. False: posted as another site's page would post it.
  bool withToken = true;
};

// A value for a posted body: '+' for a blank, %XX for anything but letters and digits.
inline std::string formEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '@') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The page head the program writes for `title`.
inline std::string pageHead(const std::string& title) {
  const std::string suffix = title.empty() ? "" : ": " + title;
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"\n"
         "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n"
         "   <head>\n"
         "      <title>Dunmere University Ketterby" +
         suffix +
         "</title>\n"
         "      <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
         "      <link rel=\"stylesheet\" type=\"text/css\" href=\"ketterby.css\" />\n"
         "   </head>\n"
         "   <body>\n"
         "   <hr />\n"
         "   <h1>\n"
         "      <img class=\"dagger\" src=\"img/cloak2.gif\" alt=\"Cloak &amp; Dagger\" /> \n"
         "      The Ketterby" +
         suffix +
         "\n"
         "   </h1>\n"
         "   <hr />\n";
}

// The page foot; `backLink` is what printlink wrote for "Go Back to Function List".
inline std::string pageFoot(const std::string& backLink, const std::string& from) {
  return "   <p class=\"center\">\n" + backLink +
         "   </p>\n"
         "   <hr />   \n"
         "   <p class=\"center\">\n"
         "      <a href=\"/ketterby/\">Home</a> / <a href=\"mailto:" +
         from +
         "\">Email</a>\n"
         "      <br />\n"
         "      <a href=\"http://validator.w3.org/check?uri=referer\"><img \n"
         "      src=\"img/valid-xhtml11.png\" alt=\"Valid XHTML 1.1\" /></a>\n"
         "   </p>\n"
         "   <hr />\n"
         "   </body>\n"
         "</html>\n";
}

// The log-in page whose form posts to `target` with `address` in its field, after
// the line `problem` says why the last try failed ("" for no line); `backLink` and
// `from` are the foot's (pageFoot).
inline std::string logInPage(const std::string& target, const std::string& address,
                             const std::string& problem, const std::string& backLink,
                             const std::string& from) {
  return pageHead("Log In") + (problem.empty() ? "" : "<p>\n   " + problem + "\n</p>\n") +
         "<p>\n"
         "   Please log in.\n"
         "</p>\n"
         "<form action='" +
         target +
         "' method='post'>\n"
         "<table>\n"
         "   <tr>\n"
         "      <td>Email Address:</td>\n"
         "      <td><input type=\"text\" name=\"authuser\" value=\"" +
         address +
         "\"  /></td>\n"
         "   </tr>\n"
         "   <tr>\n"
         "      <td>Password:</td>\n"
         "      <td><input type='password' name='authpw' value='' /></td>\n"
         "   </tr>\n"
         "   <tr>\n"
         "      <td colspan='2' style='text-align:center;'>\n"
         "         <input type=\"hidden\" name=\"authlogin\" value=\"true\" />\n"
         "         <input type='submit' name='submit' value='Log In' />\n"
         "      </td>\n"
         "   </tr>\n"
         "</table>\n"
         "</form>\n" +
         pageFoot(backLink, from);
}

// A request value as the program decodes it: '+' a blank, %XX one byte.
inline std::string formDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of `name` among "name=value" items split at `separator`; "" when absent.
inline std::string itemValue(const std::string& items, char separator, const std::string& name) {
  size_t at = 0;
  while (at <= items.size()) {
    size_t end = items.find(separator, at);
    if (end == std::string::npos) end = items.size();
    std::string item = items.substr(at, end - at);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name)
      return formDecode(item.substr(eq + 1));
    at = end + 1;
  }
  return "";
}

// The form token the program puts into its forms for `request`'s command and
// log-in in the game folder `dir`; "" when the request carries no log-in.
inline std::string formTokenFor(const std::string& dir, const CgiRequest& request) {
  const std::string key = request.query.substr(0, request.query.find_first_of(",&"));
  std::string user = itemValue(request.cookie, ';', "authuser");
  std::string login = itemValue(request.cookie, ';', "authpw");
  // A log-in posted with the password has no token yet.
  if (request.body.find("authlogin=") != std::string::npos) return "";
  if (user.empty() || login.empty()) {
    user = itemValue(request.body, '&', "authuser");
    login = itemValue(request.body, '&', "authpw");
  }
  std::ifstream file(dir + "/.login-secret");
  const std::string secret((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  if (key.empty() || key.find('=') != std::string::npos || user.empty() || login.empty() ||
      secret.empty())
    return "";
  return WebRequestState::formTokenWith(secret, user, login, key);
}

// Splits a CGI answer at its first empty line.
inline CgiAnswer splitAnswer(const testsupport::ProgramResult& r) {
  CgiAnswer answer;
  answer.status = r.status;
  answer.err = r.err;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      static const std::regex token(
          "         <input type=\"hidden\" name=\"formtoken\" value=\"([0-9a-f]*)\" />\n");
      const std::string page = r.out.substr(at);
      for (std::sregex_iterator m(page.begin(), page.end(), token), end; m != end; ++m)
        answer.formTokens.push_back((*m)[1]);
      answer.page = std::regex_replace(page, token, "");
      return answer;
    }
    answer.headers.push_back(line);
  }
  answer.page = r.out.substr(at);
  return answer;
}

// The page with each signature of an edit form's "shown" field written as "#": they
// are made under the game's own key, and a page is compared by how many it carries.
inline std::string maskShown(const std::string& page) {
  static const std::regex field("name=\"shown\" value=\"([0-9a-f ]*)\"");
  static const std::regex signature("[0-9a-f]+");
  std::string out;
  auto from = page.cbegin();
  for (std::sregex_iterator m(page.begin(), page.end(), field), end; m != end; ++m) {
    out.append(from, (*m)[1].first);
    out += std::regex_replace((*m)[1].str(), signature, "#");
    from = (*m)[1].second;
  }
  return out.append(from, page.cend());
}

// xmllint's complaints about a page; empty when the page is well-formed XML.
inline std::string xmlProblems(const std::string& page) {
  const std::string path = testsupport::makeTempDir("page") + "/page.xhtml";
  std::ofstream(path) << page;
  const testsupport::ProgramResult r = testsupport::runProgram({"xmllint", "--noout", path});
  return r.status == 0 ? "" : r.err + r.out;
}

// The argument vector and environment Apache gives umpire.cgi for `request`.
struct UmpireCall {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  // The posted body, with the form's token added as the program's own form would.
  std::string body;
};
inline UmpireCall umpireCall(const std::string& dir, const CgiRequest& request) {
  std::map<std::string, std::string> env = {
      {"TZ", "UTC"},
      {"LC_ALL", "C"},
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_NAME", "127.0.0.1"},
      {"SERVER_PORT", "8443"},
      {"HTTPS", "on"},
      {"SCRIPT_NAME", "/ketterby/umpire.cgi"},
      {"REQUEST_URI", "/ketterby/umpire.cgi" + (request.query.empty() ? "" : "?" + request.query)},
      {"QUERY_STRING", request.query},
      {"REQUEST_METHOD", request.body.empty() ? "GET" : "POST"},
  };
  std::string body = request.body;
  if (!body.empty() && request.withToken && body.find("formtoken=") == std::string::npos) {
    const std::string token = formTokenFor(dir, request);
    // First, as the last value alone keeps its blanks.
    if (!token.empty()) body = "formtoken=" + token + "&" + body;
  }
  if (!body.empty()) {
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
  }
  if (!request.cookie.empty()) env["HTTP_COOKIE"] = request.cookie;
  for (const auto& [k, v] : request.env) env[k] = v;
  std::vector<std::string> argv = {testsupport::builtProgram("umpire.cgi")};
  if (request.asArgument && !request.query.empty() && request.query.find('=') == std::string::npos)
    argv.push_back(request.query);
  return {argv, env, body};
}

// Runs umpire.cgi in `dir` with `request`; with `native`, "./CGI.so" is there.
inline CgiAnswer runUmpire(const std::string& dir, const CgiRequest& request, bool native) {
  const std::string so = dir + "/CGI.so";
  const std::filesystem::path library = testsupport::builtProgram("CGI.so");
  std::error_code ec;
  // Left alone when already as wanted: requests run side by side share the folder.
  if (!native) {
    std::filesystem::remove(so, ec);
  } else if (std::filesystem::read_symlink(so, ec) != library) {
    std::filesystem::remove(so, ec);
    std::filesystem::create_symlink(library, so, ec);
    if (ec && std::filesystem::read_symlink(so) != library)
      throw std::filesystem::filesystem_error("cannot link CGI.so", so, ec);
  }
  const UmpireCall call = umpireCall(dir, request);
  return splitAnswer(testsupport::runProgram(call.argv, call.body, call.env, dir));
}

// Mounts a small file system over `dir`, holding a copy of its files, and fills
// it: in a mount namespace of this test's process and of the programs it starts,
// so nobody else sees it. False when the system allows no such namespace.
inline bool fullDiskOver(const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string copy = testsupport::makeTempDir("full");
  fs::copy(dir, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  if (unshare(CLONE_NEWNS) != 0) {
    // Not root: a user namespace of our own may still mount.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
    return false;
  fs::copy(copy, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size()) && filler.flush()) {
  }
  return true;
}

// A configured game with its umpire (the root user) and one player.
class UmpireTest : public testsupport::GameTest {
 protected:
  static constexpr const char* kRoot = "umpire@example.org";
  static constexpr const char* kRootPassword = "Root pw!";
  static constexpr const char* kPlayer = "alice@example.org";
  static constexpr const char* kPlayerPassword = "alicepw";

  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped()) return;
    addPlayerRow("The Umpire", kRoot, kRootPassword);
    addPlayerRow("Alice Arden", kPlayer, kPlayerPassword);
  }
  void addPlayerRow(const std::string& name, const std::string& email,
                    const std::string& password) {
    sql("INSERT INTO " + t("_players") + " (name, email, password) VALUES ('" + name + "', '" +
        email + "', '" + password + "')");
  }
  int playerId(const std::string& email) {
    return std::stoi(sql("SELECT pid FROM " + t("_players") + " WHERE email = '" + email + "'"));
  }

  CgiAnswer umpire(const CgiRequest& request, bool native = true) {
    return runUmpire(gameDir, request, native);
  }
  // Logs in through the log-in form; the answer carries the cookies.
  CgiAnswer logIn(const std::string& email, const std::string& password,
                  const std::string& query = "") {
    return umpire({query, "authuser=" + formEncode(email) + "&authpw=" + formEncode(password) +
                              "&authlogin=true"});
  }
  // The Cookie header a browser sends back from a log-in answer.
  static std::string cookieHeader(const CgiAnswer& answer) {
    std::string header;
    for (const std::string& c : answer.cookies()) {
      if (!header.empty()) header += "; ";
      header += c.substr(0, c.find(';'));
    }
    return header;
  }
  std::string sql(const std::string& statement) {
    return testsupport::sqlOutsideProcess(statement);
  }
  // Every row of the seven game tables, each after its table's name: compared
  // before and after a request, it shows what the request wrote. One client reads
  // them all: a client started per table made a table of 30 requests take minutes
  // on a busy machine.
  std::string allTables() {
    std::string statements;
    for (const char* table : {"_players", "_assassins", "_pseudonyms", "_events",
                              "_eventparticipants", "_reports", "_statechanges"})
      statements += "SELECT '" + std::string(table) + "'; SELECT * FROM " + t(table) + "; ";
    return sql(statements);
  }
  // Rows of the tables a command could write, to show that nothing was.
  std::string rowCounts() {
    return sql("SELECT (SELECT COUNT(*) FROM " + t("_players") + "), (SELECT COUNT(*) FROM " +
               t("_assassins") + "), (SELECT COUNT(*) FROM " + t("_events") +
               "), (SELECT COUNT(*) FROM " + t("_statechanges") + ")");
  }
};

}  // namespace oxmere
