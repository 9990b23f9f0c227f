// Input the system will not take: a text longer than its column, a number out of
// range, a request it cannot read. Raised before anything of it is stored; the
// message is one plain sentence meant for the person who sent it (it names the
// limit), so the tops show it as it is.
#pragma once

#include "exceptions/Exception.h"

namespace oxmere {

class InputException : public Exception {
 public:
  explicit InputException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace oxmere
