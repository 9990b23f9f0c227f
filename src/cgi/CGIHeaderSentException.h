// A header or cookie was set after the header block had been written. Callers
// that may run after an early flush catch this kind and go on.
#pragma once

#include "exceptions/Exception.h"

namespace brackle::cgi {

class CGIHeaderSentException : public oxmere::Exception {
 public:
  CGIHeaderSentException() : oxmere::Exception("Headers already sent by CGI") {}
};

}  // namespace brackle::cgi
