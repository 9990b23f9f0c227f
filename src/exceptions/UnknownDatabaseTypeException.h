// The configured database type is not "mysql".
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class UnknownDatabaseTypeException : public AssassinSQLException {
 public:
  UnknownDatabaseTypeException() = default;
};

}  // namespace oxmere
