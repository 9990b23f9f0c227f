// The configuration file cannot be read or parsed.
#pragma once

#include "exceptions/XMLParseException.h"

namespace oxmere {

class ConfigFileException : public XMLParseException {
 public:
  ConfigFileException() = default;
  explicit ConfigFileException(std::string message) : XMLParseException(std::move(message)) {}
  explicit ConfigFileException(const std::exception& cause) : XMLParseException(cause) {}
};

}  // namespace oxmere
