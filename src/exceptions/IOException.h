// A file or a stream could not be read or written (a report file, the temporary
// report file, standard input). The message names the file and the cause.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class IOException : public Exception {
 public:
  IOException() = default;
  explicit IOException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace oxmere
