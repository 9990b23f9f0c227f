// Reading a decimal whole number from text. Each place that reads one keeps the
// rule it has always had, and names it at the call: what one caller rejects,
// another accepts. Inline because the database cells of the state build are read
// through it.
#pragma once

#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "exceptions/NumberFormatException.h"

namespace oxmere {

enum class NumberRule {
  // An optional minus, then digits, and nothing else: stored ids, settings and
  // property values, which the system writes itself.
  kExact,
  // An optional plus or minus, then digits, and nothing else: numbers a person types.
  kSigned,
  // As the database client reads a column: leading blanks, an optional plus, an
  // optional minus, digits; whatever follows the digits is ignored.
  kLeading,
};

// The number `text` holds under `rule`; nullopt when it holds none or the number
// does not fit in T.
template <class T>
std::optional<T> parseWhole(std::string_view text, NumberRule rule) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (rule == NumberRule::kLeading) {
    while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
  if (rule != NumberRule::kExact && p != end && *p == '+') {
    ++p;
    // A plus and a minus together make a number only where trailing text is ignored.
    if (rule == NumberRule::kSigned && p != end && *p == '-') return std::nullopt;
  }
  T value = 0;
  auto [stop, ec] = std::from_chars(p, end, value, 10);
  if (ec != std::errc()) return std::nullopt;
  if (rule != NumberRule::kLeading && stop != end) return std::nullopt;
  return value;
}

// The same, throwing NumberFormatException ("For input string: "<text>"") instead
// of answering nullopt.
template <class T>
T parseWholeOrThrow(const std::string& text, NumberRule rule) {
  std::optional<T> value = parseWhole<T>(text, rule);
  if (!value) throw NumberFormatException("For input string: \"" + text + "\"");
  return *value;
}

}  // namespace oxmere
