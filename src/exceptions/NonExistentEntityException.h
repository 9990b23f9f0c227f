// The stored kind of a state change cannot be created.
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class NonExistentEntityException : public AssassinSQLException {
 public:
  NonExistentEntityException() = default;
  explicit NonExistentEntityException(std::string message)
      : AssassinSQLException(std::move(message)) {}
  explicit NonExistentEntityException(const std::exception& cause) : AssassinSQLException(cause) {}
};

}  // namespace oxmere
