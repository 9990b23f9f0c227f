// The toolkit's error page, in a plain frame: a status that fits the failure and
// one line that says what happened, never the error's kind or a stack. The kind
// and message go to standard error (the web server's error log). Ends the process
// with status 1. A program with a page frame of its own installs its own handler
// and may use the status and log line from here.
#pragma once

#include <ostream>
#include <string>

#include "cgi/CGIErrorHandler.h"

namespace brackle::cgi {

class DefaultErrorHandler : public CGIErrorHandler {
 public:
  // `out` is the request's output (standard output for the programs).
  explicit DefaultErrorHandler(std::ostream& out);
  [[noreturn]] void print(bool headers_sent, const std::exception& failure) override;

  // The status lines' values.
  static constexpr const char* kBadRequest = "400 Bad Request";
  static constexpr const char* kMethodNotAllowed = "405 Method Not Allowed";
  static constexpr const char* kContentTooLarge = "413 Content Too Large";
  static constexpr const char* kServerError = "500 Internal Server Error";

  // The status line's value for a failure the toolkit knows: kMethodNotAllowed,
  // kContentTooLarge, kBadRequest for other input it will not take
  // (InputException), else kServerError. A handler of a program's own asks here
  // too, and adds its own kinds only where this answers kServerError.
  static std::string statusOf(const std::exception& failure);
  // The line the page shows: an InputException's own message, else a general one.
  static std::string lineOf(const std::exception& failure);
  // "CGI error: class <kind>: <message>" on standard error, on one line whatever the
  // message holds.
  static void log(const std::exception& failure);

 private:
  std::ostream& out;
};

}  // namespace brackle::cgi
