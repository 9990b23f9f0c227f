// Lower-casing for the ASCII names the system compares without case (extensions,
// origins, column names, setting words). Byte for byte and locale-free, so UTF-8
// text passes through unchanged.
#pragma once

#include <string>

namespace oxmere {

inline std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace oxmere
