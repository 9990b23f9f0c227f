// Requests the toolkit turns away before reading them: a method other than GET,
// HEAD and POST, and a body over CGI::kMaxBody. Each is input the program will not
// take (InputException), with the HTTP status that names why.
#pragma once

#include "exceptions/InputException.h"

namespace brackle::cgi {

class MethodNotAllowedException : public oxmere::InputException {
 public:
  using oxmere::InputException::InputException;
};

class BodyTooLargeException : public oxmere::InputException {
 public:
  using oxmere::InputException::InputException;
};

}  // namespace brackle::cgi
