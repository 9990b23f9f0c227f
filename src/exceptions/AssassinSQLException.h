// Every storage failure of the record layer; a database error met inside a read or
// write becomes one of these with the same message, never nesting causes.
#pragma once

#include "exceptions/SQLException.h"

namespace oxmere {

class AssassinSQLException : public SQLException {
 public:
  AssassinSQLException() = default;
  explicit AssassinSQLException(std::string message) : SQLException(std::move(message)) {}
  explicit AssassinSQLException(const std::exception& cause) : SQLException(cause) {}
};

}  // namespace oxmere
