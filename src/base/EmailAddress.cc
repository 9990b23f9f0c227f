#include "base/EmailAddress.h"

#include <cstdio>

#include "base/Utf8.h"

namespace oxmere::email {

std::optional<std::string> refusal(const std::string& what, const std::string& address) {
  if (address.empty()) return std::nullopt;
  std::string why;
  if (address.find_first_of("\r\n") != std::string::npos) {
    why = "it holds a line break.";
  } else if (address.find_first_of(" \t") != std::string::npos) {
    why = "it holds a blank.";
  } else if (const std::optional<char32_t> unseen = firstUnseen(address)) {
    // Typed or pasted along unseen, it makes an address that looks right but
    // reaches nobody, and a log-in that never matches.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*unseen));
    why = std::string("it holds ") + code + ", a character that does not show.";
  } else if (address.find('@') == std::string::npos) {
    why = "it has no \"@\".";
  } else {
    return std::nullopt;
  }
  return what + " \"" + address + "\" is not an e-mail address: " + why;
}

}  // namespace oxmere::email
