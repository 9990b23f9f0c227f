// The general database error: what the storage layer raises for failures of the
// MySQL client library. Catching it catches every storage failure.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class SQLException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace oxmere
