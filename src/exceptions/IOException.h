// A file cannot be opened, read, written or put in place.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class IOException : public Exception {
 public:
  IOException() = default;
  explicit IOException(std::string message) : Exception(std::move(message)) {}
  explicit IOException(const std::exception& cause) : Exception(cause) {}
};

}  // namespace oxmere
