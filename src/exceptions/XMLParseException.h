// An XML file (the configuration, a page template) cannot be read or parsed.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class XMLParseException : public Exception {
 public:
  XMLParseException() = default;
  explicit XMLParseException(std::string message) : Exception(std::move(message)) {}
  explicit XMLParseException(const std::exception& cause) : Exception(cause) {}
};

}  // namespace oxmere
