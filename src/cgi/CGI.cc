#include "cgi/CGI.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/AsciiCase.h"
#include "cgi/CGIHeaderSentException.h"
#include "cgi/DefaultErrorHandler.h"
#include "cgi/NativeEnvironment.h"
#include "cgi/RequestRefusedException.h"
#include "exceptions/Exception.h"
#include "exceptions/InputException.h"

namespace brackle::cgi {

namespace {

// The only variables the program can see, in the order they are read.
const char* const kEnvNames[] = {
    "SERVER_SOFTWARE",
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
    // The program refuses a post from another site's page, which it knows by these.
    "HTTPS",
    "HTTP_ORIGIN",
};

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

// A hexadecimal digit's value; -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Header names are compared without regard to case, as HTTP compares them:
// "Content-type" and "Content-Type" are one header.
bool sameHeaderName(const std::string& a, const std::string& b) {
  return oxmere::asciiLower(a) == oxmere::asciiLower(b);
}

void store(Variables& vars, const std::string& name, const std::string& value) {
  auto it = vars.find(name);
  if (it == vars.end()) {
    vars.emplace(name, value);
  } else if (auto* text = std::get_if<std::string>(&it->second)) {
    it->second = std::vector<std::string>{*text, value};
  } else {
    std::get<std::vector<std::string>>(it->second).push_back(value);
  }
}

// A CR or LF would end the header line and start one of the request's choosing;
// a NUL cuts the line short.
bool breaksLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A cookie's name, path and domain also must not hold ';', which would start an
// attribute of the request's choosing.
void checkCookiePart(const char* what, const std::string& text) {
  if (breaksLine(text) || text.find(';') != std::string::npos)
    throw oxmere::Exception(std::string("Cookie ") + what + " holds CR, LF, NUL or ';'");
}

// Everything but letters, digits and "-._~" as %XX; the reader decodes it again.
std::string percentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "E, dd-MMM-yyyy HH:mm:ss GMT": browsers read the zone as GMT whatever it says,
// so the time must be GMT too.
std::string cookieTime(int64_t millis) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t seconds = millis / 1000;
  if (millis % 1000 < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d-%s-%04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buffer;
}

}  // namespace

CGI::CGI(std::istream& in, std::ostream& out)
    : input(in), output(out), errorhandler(std::make_unique<DefaultErrorHandler>(out)) {}

CGI::~CGI() = default;

bool CGI::canGET() { return NativeEnvironment::available(); }

std::optional<std::string> CGI::getenv(const std::string& name) {
  return NativeEnvironment::get(name);
}

bool CGI::setenv(const std::string& name, const std::string& value) {
  return NativeEnvironment::set(name, value);
}

void CGI::setErrorHandler(std::unique_ptr<CGIErrorHandler> handler) {
  errorhandler = std::move(handler);
}

void CGI::header(const std::string& name, const std::string& value) {
  if (headers_sent) throw CGIHeaderSentException();
  if (breaksLine(name) || breaksLine(value))
    throw oxmere::Exception("Header \"" + trim(name) + "\" holds CR, LF or NUL");
  for (auto& entry : headers) {
    if (sameHeaderName(entry.first, name)) {
      entry = {name, value};
      return;
    }
  }
  headers.emplace_back(name, value);
}

void CGI::setcookie(const std::string& name, const std::string& value) {
  setcookie(name, value, std::nullopt, std::nullopt, std::nullopt, false);
}

void CGI::setcookie(const std::string& name, const std::string& value,
                    const std::optional<std::string>& path,
                    const std::optional<std::string>& domain, std::optional<int64_t> expires,
                    bool secure) {
  if (headers_sent) throw CGIHeaderSentException();
  checkCookiePart("name", name);
  std::string line = "Set-Cookie: " + name + "=" + percentEncode(value);
  if (path) {
    checkCookiePart("path", *path);
    line += "; path=" + *path;
  }
  if (domain) {
    checkCookiePart("domain", *domain);
    line += "; domain=" + *domain;
  }
  if (expires) line += "; expires=" + cookieTime(*expires);
  if (secure) line += "; secure";
  // Scripts in a page never need the log-in, and another site's page must not
  // send it along.
  line += "; HttpOnly; SameSite=Strict";
  cookies.push_back(line);
}

void CGI::putDefaultContentType() {
  for (auto& entry : headers) {
    if (sameHeaderName(entry.first, "Content-type")) {
      entry = {"Content-type", "text/html"};
      return;
    }
  }
  headers.insert(headers.begin(), {"Content-type", "text/html"});
}

void CGI::out(const std::string& line) {
  pagedata.push_back(line);
  heldBytes += line.size() + 1;
}

void CGI::out(std::string&& line) {
  heldBytes += line.size() + 1;
  pagedata.push_back(std::move(line));
}

void CGI::flush() {
  // The header block is final from the first flush on, whether or not it has been
  // written yet: a header set later is refused as it always was.
  headers_sent = true;
  if (inRequest && !headersWritten && heldBytes <= kHoldLimit) return;
  if (!headersWritten) {
    headersWritten = true;
    for (const auto& [name, value] : headers) output << name << ": " << value << "\n";
    for (const auto& line : cookies) output << line << "\n";
    output << "\n";
  }
  for (const auto& line : pagedata) output.write(line.data(), line.size()).put('\n');
  output.flush();
  pagedata.clear();
  heldBytes = 0;
}

void CGI::doCGI(const std::vector<std::string>& args) {
  try {
    // Refused before a byte of the body is read.
    const std::optional<std::string> method = requestMethod();
    // A GET or HEAD never has its body read, so nothing posted along with one can
    // reach the program.
    const Variables POST = method && *method != "POST" ? Variables() : getPOST();
    const Variables GET = getGET();
    const Environment ENV = getENV();
    const Variables COOKIE = getCOOKIE();
    std::vector<std::string> params;
    if (!args.empty()) params = getParams(args[0]);
    putDefaultContentType();
    inRequest = true;
    cgi(POST, GET, ENV, COOKIE, params);
    inRequest = false;
    flush();
  } catch (const std::exception& failure) {
    fail(failure);
  } catch (...) {
    fail(oxmere::Exception("a failure of no known kind"));
  }
}

void CGI::fail(const std::exception& failure) {
  inRequest = false;
  pagedata.clear();
  heldBytes = 0;
  // Nothing written yet: the error page starts the response afresh.
  if (!headersWritten) {
    headers_sent = false;
    headers.clear();
    cookies.clear();
    putDefaultContentType();
  }
  errorhandler->print(headersWritten, failure);
}

std::optional<std::string> CGI::requestMethod() {
  // Without the environment the method cannot be known: every request of that mode
  // is a posted form.
  if (!canGET()) return std::nullopt;
  std::optional<std::string> method = getenv("REQUEST_METHOD");
  if (!method) return std::nullopt;
  if (*method != "GET" && *method != "HEAD" && *method != "POST")
    throw MethodNotAllowedException("This program answers only GET, HEAD and POST requests, not " +
                                    trim(*method).substr(0, 20) + ".");
  return method;
}

std::variant<Variables, std::vector<std::string>> CGI::readVariables(const std::string& s,
                                                                     char seperator, bool values,
                                                                     bool trimValues,
                                                                     bool dropMalformed) {
  Variables vars;
  std::vector<std::string> list;
  std::string text;
  std::optional<std::string> name;
  // The current item holds a malformed escape: with dropMalformed it is left out.
  bool malformed = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == seperator) {
      if (trimValues || !values || !name) text = trim(text);
      if (malformed) {
        // Left out whole: no part of it is what was sent.
      } else if (!values) {
        list.push_back(text);
      } else if (!name) {
        store(vars, text, "");
      } else {
        store(vars, trim(*name), text);
      }
      text.clear();
      name.reset();
      malformed = false;
    } else if (values && c == '=') {
      name = text;
      text.clear();
    } else if (c == '%') {
      const int high = i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
      const int low = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
      if (high < 0 || low < 0) {
        // Taking the next two characters anyway would swallow a separator or the
        // next item's name.
        if (!dropMalformed)
          throw oxmere::InputException("Malformed request: '%' at byte " + std::to_string(i) +
                                       " is not followed by two hexadecimal digits.");
        malformed = true;
        continue;
      }
      text += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+') {
      text += ' ';
    } else {
      text += c;
    }
  }
  // The last item keeps the blanks around its value.
  if (!values) {
    if (!malformed) list.push_back(text);
    return list;
  }
  if (malformed) {
    // Left out, as above.
  } else if (!name) {
    store(vars, trim(text), "");
  } else {
    store(vars, trim(*name), text);
  }
  return vars;
}

Variables CGI::getPOST() {
  std::string body;
  if (std::optional<std::string> failure = readBody(body)) {
    // Input that could not be read in full gives no posted variables.
    out("ERROR: IOException: " + *failure);
    return {};
  }
  postedBody = body;
  return std::get<Variables>(readVariables(body, '&', true));
}

Variables CGI::postedAsTyped() const {
  return std::get<Variables>(readVariables(postedBody, '&', true, false));
}

std::optional<std::string> CGI::readBody(std::string& body) {
  std::optional<size_t> length;
  if (std::optional<std::string> declared = getenv("CONTENT_LENGTH")) {
    const std::string digits = trim(*declared);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      throw oxmere::InputException("CONTENT_LENGTH \"" + digits.substr(0, 20) +
                                   "\" is not a number of bytes.");
    // Eight digits already exceed the cap: no need to convert longer ones.
    if (digits.size() > 8 || std::stoul(digits) > kMaxBody)
      throw BodyTooLargeException("The form sent " + digits.substr(0, 20) +
                                  " bytes, more than the " + std::to_string(kMaxBody) +
                                  " bytes this program takes.");
    length = std::stoul(digits);
  }
  // The server may deliver the body in pieces, some long after the headers: keep
  // reading until it is all here (or the input ends).
  // Without a declared length the body grows a piece at a time: most such
  // requests post nothing, and each request is a process of its own, so a buffer
  // of the whole limit would be cleared for nothing every time.
  const size_t want = length ? *length : kMaxBody + 1;
  constexpr size_t kPiece = 64 * 1024;
  body.clear();
  size_t got = 0;
  std::streambuf* buffer = input.rdbuf();
  while (got < want) {
    body.resize(std::min(want, got + (length ? want : kPiece)));
    const std::streamsize n = buffer->sgetn(body.data() + got, body.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  body.resize(got);
  if (length && got < *length)
    return "standard input ended after " + std::to_string(got) + " of " + std::to_string(*length) +
           " bytes";
  if (!length && got > kMaxBody)
    throw BodyTooLargeException("The form sent more than the " + std::to_string(kMaxBody) +
                                " bytes this program takes.");
  return std::nullopt;
}

Variables CGI::getGET() {
  if (!canGET()) return {};
  std::optional<std::string> query = getenv("QUERY_STRING");
  if (!query) return {};
  return std::get<Variables>(readVariables(*query, '&', true));
}

Variables CGI::getCOOKIE() {
  if (!canGET()) return {};
  std::optional<std::string> cookie = getenv("HTTP_COOKIE");
  if (!cookie) return {};
  // Every cookie the program sets is percent-encoded whole; one with a malformed
  // escape is another site's on this host, and must not cost the request.
  return std::get<Variables>(readVariables(*cookie, ';', true, true, true));
}

Environment CGI::getENV() {
  Environment env;
  if (!canGET()) return env;
  for (const char* name : kEnvNames) env[name] = getenv(name);
  return env;
}

std::vector<std::string> CGI::getParams(const std::string& arg) {
  return std::get<std::vector<std::string>>(readVariables(arg, ',', false));
}

}  // namespace brackle::cgi
