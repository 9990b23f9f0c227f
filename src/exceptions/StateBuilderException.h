// A storage, parse or file error while building state or pages.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class StateBuilderException : public Exception {
 public:
  StateBuilderException() = default;
  explicit StateBuilderException(std::string message) : Exception(std::move(message)) {}
  explicit StateBuilderException(const std::exception& cause) : Exception(cause) {}
};

}  // namespace oxmere
