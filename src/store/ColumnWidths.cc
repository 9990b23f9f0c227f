#include "store/ColumnWidths.h"

#include "base/Utf8.h"

namespace oxmere::widths {

size_t characters(const std::string& utf8) { return utf8Length(utf8); }

std::optional<std::string> refusal(const std::string& what, const std::string& text, size_t width) {
  const size_t n = characters(text);
  if (n <= width) return std::nullopt;
  return what + " is too long: " + std::to_string(n) + " characters, at most " +
         std::to_string(width) + ".";
}

}  // namespace oxmere::widths
