#include "exceptions/Exception.h"

namespace oxmere {

std::optional<std::string> Exception::messageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->getMessage();
  return std::string(e.what());
}

}  // namespace oxmere
