// Base of a CGI/1.1 program, run once per request: doCGI gathers the request
// (posted data, query string, cookies, environment, the first argument's
// positional values), hands it to cgi(), buffers the headers, cookies and page
// lines cgi() produces and writes them in one go; any failure becomes the error
// handler's page, which replaces whatever was still held. Headers and cookies can
// be set until the first flush; page lines at any time. Only GET, HEAD and POST are
// taken, and only a POST's body is read. Request text is bytes: a byte or a %XX
// escape is one char. Header names are one whatever their case.
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cgi/CGIErrorHandler.h"

namespace brackle::cgi {

// A request variable: one text, or every value in order when the name came twice.
using Value = std::variant<std::string, std::vector<std::string>>;
using Variables = std::map<std::string, Value>;
// Environment variable -> value; a variable that is not set has no value.
using Environment = std::map<std::string, std::optional<std::string>>;

class CGI {
 public:
  // Posted bodies longer than this are refused with the error page.
  static constexpr size_t kMaxBody = 1 << 20;
  // While cgi() runs, flush() sends nothing until the page held grows past this:
  // a failure later in the request (the database gone, a refused commit) can then
  // still replace the whole page with the error page and its status, while a page
  // of many megabytes is not held in memory to the end.
  static constexpr size_t kHoldLimit = 1 << 20;

  // `in` and `out` are the request's input and output: the program's own
  // standard streams unless a test gives others.
  explicit CGI(std::istream& in = std::cin, std::ostream& out = std::cout);
  virtual ~CGI();
  CGI(const CGI&) = delete;
  CGI& operator=(const CGI&) = delete;

  // True when the environment can be read ("./CGI.so" loaded): links, cookies and
  // the query string work; false means the no-environment mode.
  static bool canGET();

  // Records a header; the same name again, in any case, replaces the name and
  // value in its place (so the program's "Content-Type" with the charset takes
  // the place of the toolkit's default "Content-type", and one line goes out).
  // Headers go out in the order first set.
  // CGIHeaderSentException after the first flush; a name or value holding CR, LF
  // or NUL is refused.
  void header(const std::string& name, const std::string& value);
  // "Set-Cookie: name=value; HttpOnly; SameSite=Strict", the value percent-encoded.
  void setcookie(const std::string& name, const std::string& value);
  // As above with "; path=", "; domain=", "; expires=" (GMT), "; secure" between.
  // `expires` is wall-clock milliseconds since 1970.
  void setcookie(const std::string& name, const std::string& value,
                 const std::optional<std::string>& path, const std::optional<std::string>& domain,
                 std::optional<int64_t> expires, bool secure);
  // One page line, written by the next flush. A line made for the call (a form's
  // option list runs to megabytes) is held as it is, not copied.
  void out(const std::string& line);
  void out(std::string&& line);
  // Closes the header block and writes it (first call only), then the pending
  // page lines; while cgi() runs, the writing waits until the held page has passed
  // kHoldLimit (see there), though the header block is closed at once.
  void flush();
  // The whole request; the program's entry calls this once with its arguments
  // (without the program's own name).
  void doCGI(const std::vector<std::string>& args);

 protected:
  void setErrorHandler(std::unique_ptr<CGIErrorHandler> handler);
  virtual void cgi(const Variables& POST, const Variables& GET, const Environment& ENV,
                   const Variables& COOKIE, const std::vector<std::string>& params) = 0;

  // Decodes "name=value" items split at `seperator` (pair mode, `values` true) or a
  // list of items (`values` false). Items are trimmed of bytes up to 32, except
  // the last item's value; '+' is a blank; %XX is one byte. With `trimValues`
  // false, values are never trimmed (names still are). A '%' not followed by two
  // hexadecimal digits is a malformed request (InputException); with
  // `dropMalformed` the item that holds it is left out instead.
  static std::variant<Variables, std::vector<std::string>> readVariables(
      const std::string& s, char seperator, bool values, bool trimValues = true,
      bool dropMalformed = false);
  // The posted variables with their values exactly as sent, blanks around them
  // kept: for a page whose values are settings taken as typed.
  Variables postedAsTyped() const;

 private:
  Variables getPOST();
  Variables getGET();
  Variables getCOOKIE();
  Environment getENV();
  std::vector<std::string> getParams(const std::string& arg);
  // The support library's operations (NativeEnvironment).
  static std::optional<std::string> getenv(const std::string& name);
  static bool setenv(const std::string& name, const std::string& value);
  // Reads the posted body into `body`: CONTENT_LENGTH bytes when the variable can
  // be read, else to the end of input. Returns what went wrong when the input
  // ended early; a body over kMaxBody throws BodyTooLargeException, a bad
  // CONTENT_LENGTH InputException.
  std::optional<std::string> readBody(std::string& body);
  // The request's method when the environment can be read; MethodNotAllowedException
  // for any but GET, HEAD and POST.
  std::optional<std::string> requestMethod();
  // Drops what the request held (the error page replaces it) and hands the failure
  // to the error handler.
  void fail(const std::exception& failure);
  // "Content-type: text/html", ahead of anything cgi() sets.
  void putDefaultContentType();

  // The request's streams, set once
  std::istream& input;
  std::ostream& output;

  // The posted body as read, kept for postedAsTyped
  std::string postedBody;

  // Response state, until the process ends
  std::unique_ptr<CGIErrorHandler> errorhandler;
  bool headers_sent = false;    // flushed once: no header may be set any more
  bool headersWritten = false;  // the header block is on the output
  bool inRequest = false;       // cgi() is running: flush() holds the page (kHoldLimit)
  size_t heldBytes = 0;         // the page lines held, in bytes
  std::vector<std::pair<std::string, std::string>> headers;  // in the order set
  std::vector<std::string> cookies;                          // whole "Set-Cookie: " lines
  std::vector<std::string> pagedata;                         // lines not yet written
};

}  // namespace brackle::cgi
