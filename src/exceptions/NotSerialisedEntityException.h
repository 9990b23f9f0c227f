// A text is not a valid stored reference, or names no registered record class.
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class NotSerialisedEntityException : public AssassinSQLException {
 public:
  NotSerialisedEntityException() = default;
  explicit NotSerialisedEntityException(const std::exception& cause)
      : AssassinSQLException(cause) {}
};

}  // namespace oxmere
