// The error page: the error's kind and its message, escaped, on the request's
// output; the details go to standard error (the web server's error log), never to
// the browser. Ends the process with status 1.
#pragma once

#include <ostream>

#include "cgi/CGIErrorHandler.h"

namespace brackle::cgi {

class DefaultErrorHandler : public CGIErrorHandler {
 public:
  // `out` is the request's output (standard output for the programs).
  explicit DefaultErrorHandler(std::ostream& out);
  [[noreturn]] void print(bool headers_sent, const std::exception& failure) override;

 private:
  std::ostream& out;
};

}  // namespace brackle::cgi
