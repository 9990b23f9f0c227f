// A configured plugin class cannot be found or created.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class PluginInstantiationException : public Exception {
 public:
  PluginInstantiationException() = default;
  explicit PluginInstantiationException(std::string message) : Exception(std::move(message)) {}
  explicit PluginInstantiationException(const std::exception& cause) : Exception(cause) {}
};

}  // namespace oxmere
