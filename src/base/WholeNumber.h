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
// does not fit in T. The rule is a template argument so that each caller gets
// only its own rule's steps.
template <class T, NumberRule rule>
inline std::optional<T> parseWhole(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  if constexpr (rule == NumberRule::kLeading) {
    while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
  if constexpr (rule != NumberRule::kExact) {
    if (p != end && *p == '+') {
      ++p;
      // A plus and a minus together make a number only where trailing text is ignored.
      if (rule == NumberRule::kSigned && p != end && *p == '-') return std::nullopt;
    }
  }
  T value = 0;
  auto [stop, ec] = std::from_chars(p, end, value, 10);
  if (ec != std::errc()) return std::nullopt;
  if (rule != NumberRule::kLeading && stop != end) return std::nullopt;
  return value;
}

// The same, throwing NumberFormatException ("For input string: "<text>"") instead
// of answering nullopt.
template <class T, NumberRule rule>
T parseWholeOrThrow(const std::string& text) {
  std::optional<T> value = parseWhole<T, rule>(text);
  if (!value) throw NumberFormatException("For input string: \"" + text + "\"");
  return *value;
}

}  // namespace oxmere
