#include "base/XmlChars.h"

#include <cstdio>

namespace oxmere::xmlchars {

std::optional<char32_t> firstForbidden(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t n = forbiddenAt(text, i))
      return n == 1 ? static_cast<char32_t>(text[i]) : 0xFFFE + (text[i + 2] == '\xBF');
  }
  return std::nullopt;
}

std::optional<std::string> refusal(const std::string& what, const std::string& text) {
  const std::optional<char32_t> found = firstForbidden(text);
  if (!found) return std::nullopt;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*found));
  return what + " holds " + code +
         ", a character the published pages cannot hold (of the control characters only tab, "
         "line feed and carriage return may be used).";
}

}  // namespace oxmere::xmlchars
