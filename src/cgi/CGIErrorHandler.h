// Receives every failure of a request. A handler writes what the user sees and
// ends the process.
#pragma once

#include <exception>

namespace brackle::cgi {

class CGIErrorHandler {
 public:
  virtual ~CGIErrorHandler() = default;
  // `headers_sent`: the header block (and perhaps part of the page) is already out.
  virtual void print(bool headers_sent, const std::exception& failure) = 0;
};

}  // namespace brackle::cgi
