#include "base/XmlChars.h"

#include <cstdio>

namespace oxmere::xmlchars {

size_t forbiddenAt(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; no other character's bytes
  // start that way.
  if (c == 0xEF && at + 2 < text.size() && byte(at + 1) == 0xBF &&
      (byte(at + 2) == 0xBE || byte(at + 2) == 0xBF))
    return 3;
  return 0;
}

std::optional<char32_t> firstForbidden(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t n = forbiddenAt(text, i))
      return n == 1 ? static_cast<char32_t>(text[i]) : 0xFFFE + (text[i + 2] == '\xBF');
  }
  return std::nullopt;
}

std::string withoutForbidden(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = forbiddenAt(text, i)) {
      i += n;
    } else {
      kept += text[i++];
    }
  }
  return kept;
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
