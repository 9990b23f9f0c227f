/*
 * Writes the toolkit's error response. It first logs the failure on standard error. When the
 * header block is not out yet, it then writes a status, a content type and a whole HTML page.
 * Otherwise it appends only a framed paragraph to the page already sent. The failure's dynamic
 * type picks the status and the shown line, and the process then exits.
 */
#include "cgi/DefaultErrorHandler.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cgi/HtmlEscape.h"
#include "cgi/RequestRefusedException.h"
#include "exceptions/Exception.h"
#include "exceptions/InputException.h"

namespace brackle::cgi {

namespace {

// One log line whatever the message holds: control bytes are written as \xNN so a
// message can't forge further lines in the server's error log.
std::string forLog(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Bytes below a blank and DEL become a four-character escape such as \x0a, so a newline cannot
    // start a new log line.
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

std::string DefaultErrorHandler::statusOf(const std::exception& failure) {
  // Tested in this order, so the first kind that matches decides the status.
  if (dynamic_cast<const MethodNotAllowedException*>(&failure)) return kMethodNotAllowed;
  if (dynamic_cast<const BodyTooLargeException*>(&failure)) return kContentTooLarge;
  if (dynamic_cast<const oxmere::InputException*>(&failure)) return kBadRequest;
  return kServerError;
}

std::string DefaultErrorHandler::lineOf(const std::exception& failure) {
  // Only input failures show their own message. Every other failure shows a general line, and its
  // details stay in the log.
  if (dynamic_cast<const oxmere::InputException*>(&failure))
    return oxmere::Exception::messageOf(failure).value_or("");
  return "The request could not be completed. The details are in the server's log.";
}

void DefaultErrorHandler::log(const std::exception& failure) {
  std::cerr << "CGI error: class " << oxmere::Exception::kindName(failure) << ": "
            << forLog(oxmere::Exception::messageOf(failure).value_or("null")) << std::endl;
}

void DefaultErrorHandler::print(bool headers_sent, const std::exception& failure) {
  log(failure);
  // With the headers already out, no status can be sent, so the paragraph is appended to the page
  // without a new frame.
  if (!headers_sent) {
    const std::string status = statusOf(failure);
    out << "Status: " << status << "\n";
    if (status == kMethodNotAllowed) out << "Allow: GET, HEAD, POST\n";
    out << "Content-type: text/html\n"
        << "\n"
        << "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
        << "<HTML><HEAD>\n"
        << "<TITLE>Request Failed</TITLE>\n"
        << "</HEAD><BODY>\n";
  }
  out << "<HR>\n"
      << "<P>\n"
      << escapeHTML(lineOf(failure)) << "\n"
      << "</P>\n"
      << "<HR>\n";
  if (!headers_sent) out << "</BODY></HTML>\n";
  out.flush();
  std::exit(1);
}

}  // namespace brackle::cgi
