// A text that should hold a decimal whole number does not (an integer plugin
// property, a numeric sort key).
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class NumberFormatException : public Exception {
 public:
  NumberFormatException() = default;
  explicit NumberFormatException(std::string message) : Exception(std::move(message)) {}
  explicit NumberFormatException(const std::exception& cause) : Exception(cause) {}
};

}  // namespace oxmere
