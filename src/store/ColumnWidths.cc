/*
 * Checks text against column widths. refusal counts code points and textRefusal counts bytes.
 * require and requireText throw TextLimitException carrying the same line.
 */
#include "store/ColumnWidths.h"

#include "base/Utf8.h"
#include "exceptions/TextLimitException.h"

namespace oxmere::widths {

size_t characters(const std::string& utf8) { return utf8Length(utf8); }

std::optional<std::string> refusal(const std::string& what, const std::string& text, size_t width) {
  const size_t n = characters(text);
  // Exactly `width` code points passes. Checked against kName, 51 characters gives "Name is too
  // long: 51 characters, at most 50."
  if (n <= width) return std::nullopt;
  return what + " is too long: " + std::to_string(n) + " characters, at most " +
         std::to_string(width) + ".";
}

std::optional<std::string> textRefusal(const std::string& what, const std::string& text) {
  // This counts bytes, not code points, so 30,000 two-byte characters (60,000 bytes) still pass.
  if (text.size() <= kTextBytes) return std::nullopt;
  return what + " is too long: " + std::to_string(text.size()) + " bytes, at most " +
         std::to_string(kTextBytes) + ".";
}

std::string limitNote(size_t width) { return "At most " + std::to_string(width) + " characters."; }

void require(const std::string& what, const std::string& text, size_t width) {
  if (auto refused = refusal(what, text, width)) throw TextLimitException(*refused);
}

void requireText(const std::string& what, const std::string& text) {
  if (auto refused = textRefusal(what, text)) throw TextLimitException(*refused);
}

}  // namespace oxmere::widths
