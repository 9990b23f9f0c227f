// The toolkit's demonstration program, built for the tests only: it echoes what
// the toolkit gathered from a request, so tests can run it as a web server would.
#include <string>
#include <vector>

#include "cgi/CGI.h"

namespace {

// A value is either one text or a list of texts. A list is written as "[a, b]", with the separator
// added once "[" has anything after it.
std::string show(const brackle::cgi::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  std::string joined = "[";
  for (const auto& item : std::get<std::vector<std::string>>(value)) {
    if (joined.size() > 1) joined += ", ";
    joined += item;
  }
  return joined + "]";
}

class testcgi : public brackle::cgi::CGI {
 protected:
  // Writes the header and cookie before any body line, then echoes the path parameters and the
  // POST, GET, environment and cookie values, each under its own heading.
  void cgi(const brackle::cgi::Variables& POST, const brackle::cgi::Variables& GET,
           const brackle::cgi::Environment& ENV, const brackle::cgi::Variables& COOKIE,
           const std::vector<std::string>& params) override {
    header("Content-type", "text/plain");
    setcookie("testcgi", "You have visited us already");
    out("This is a test CGI program");
    out("These are the params:");
    for (const auto& p : params) out("-- " + p);
    out("These are the POST vars:");
    for (const auto& [name, value] : POST) out("-- " + name + " => " + show(value));
    out("These are the GET vars:");
    for (const auto& [name, value] : GET) out("-- " + name + " => " + show(value));
    out("These are the ENV vars:");
    // An environment variable without a value is shown as "null".
    for (const auto& [name, value] : ENV) out("-- " + name + " => " + value.value_or("null"));
    out("These are the COOKIEs:");
    for (const auto& [name, value] : COOKIE) out("-- " + name + " => " + show(value));
    // The closing line holds currency signs outside ASCII, so tests can check that the output is
    // UTF-8.
    out("This is a utf8 string: \u20ac\u00a3\u00a5\u20a9\u20b9\u20bd");
  }
};

}  // namespace

int main(int argc, char** argv) {
  testcgi program;
  // Arguments after the program's name are handed to doCGI as the request's parameters.
  program.doCGI(std::vector<std::string>(argv + 1, argv + argc));
  return 0;
}
