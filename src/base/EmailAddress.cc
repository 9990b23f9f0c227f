#include "base/EmailAddress.h"

namespace oxmere::email {

std::optional<std::string> refusal(const std::string& what, const std::string& address) {
  if (address.empty()) return std::nullopt;
  std::string why;
  if (address.find_first_of("\r\n") != std::string::npos)
    why = "it holds a line break.";
  else if (address.find_first_of(" \t") != std::string::npos)
    why = "it holds a blank.";
  else if (address.find('@') == std::string::npos)
    why = "it has no \"@\".";
  else
    return std::nullopt;
  return what + " \"" + address + "\" is not an e-mail address: " + why;
}

}  // namespace oxmere::email
