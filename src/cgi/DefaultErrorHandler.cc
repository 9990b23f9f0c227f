#include "cgi/DefaultErrorHandler.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cgi/HtmlEscape.h"
#include "exceptions/Exception.h"

namespace brackle::cgi {

namespace {

// One log line whatever the message holds: control bytes are written as \xNN so a
// message can't forge further lines in the server's error log.
std::string forLog(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

DefaultErrorHandler::DefaultErrorHandler(std::ostream& out) : out(out) {}

void DefaultErrorHandler::print(bool headers_sent, const std::exception& failure) {
  const std::string kind = oxmere::Exception::kindName(failure);
  const std::string message = oxmere::Exception::messageOf(failure).value_or("null");
  if (!headers_sent) {
    out << "Content-type: text/html\n"
        << "\n"
        << "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
        << "<HTML><HEAD>\n"
        << "<TITLE>Exception in CGI</TITLE>\n"
        << "</HEAD><BODY>\n";
  }
  out << "<HR>\n"
      << "<H1>class " << kind << "</H1>\n"
      << "<P>\n"
      << "Exception Message: " << escapeHTML(message) << "\n"
      << "</P>\n"
      << "<HR>\n";
  if (!headers_sent) out << "</BODY></HTML>\n";
  out.flush();
  std::cerr << "CGI error: class " << kind << ": " << forLog(message) << std::endl;
  std::exit(1);
}

}  // namespace brackle::cgi
