// A record with id 0 (or whose row is gone) was asked to read its row.
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class NoDatabaseAssociativityException : public AssassinSQLException {
 public:
  NoDatabaseAssociativityException() = default;
};

}  // namespace oxmere
