// A statement was run before DatabaseBackend::init made a connection.
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class DatabaseNotConnectedException : public AssassinSQLException {
 public:
  DatabaseNotConnectedException() = default;
};

}  // namespace oxmere
