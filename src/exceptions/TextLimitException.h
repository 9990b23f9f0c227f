// Input over a limit on its size: a text longer than its column, or one that its
// placeholders would fill past what a page may hold. The web program answers a
// form that sent one with the form again, filled with what was posted.
#pragma once

#include "exceptions/InputException.h"

namespace oxmere {

class TextLimitException : public InputException {
 public:
  explicit TextLimitException(std::string message) : InputException(std::move(message)) {}
};

}  // namespace oxmere
