#include "store/ColumnWidths.h"

namespace oxmere::widths {

size_t characters(const std::string& utf8) {
  size_t n = 0;
  // Every byte but a continuation byte (10xxxxxx) starts a character.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<std::string> refusal(const std::string& what, const std::string& text, size_t width) {
  const size_t n = characters(text);
  if (n <= width) return std::nullopt;
  return what + " is too long: " + std::to_string(n) + " characters, at most " +
         std::to_string(width) + ".";
}

}  // namespace oxmere::widths
