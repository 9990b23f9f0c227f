// A text is not a time in the pattern "d-M-yyyy H:mm:ss".
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class TimeParseException : public Exception {
 public:
  TimeParseException() = default;
  explicit TimeParseException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace oxmere
