// A record holding unsaved changes was asked to read its row again.
#pragma once

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

class ObjectModifiedException : public AssassinSQLException {
 public:
  ObjectModifiedException() = default;
};

}  // namespace oxmere
