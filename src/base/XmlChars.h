// What text the published pages can hold: UTF-8 characters that XML 1.0 allows.
// Left out are the C0 controls other than tab, line feed and carriage return,
// U+FFFE and U+FFFF, and bytes that are not UTF-8 at all (an encoded UTF-16
// surrogate among them). One of them in a row made every page fail to render, so
// text holding one is refused where it enters (console and web), and left out by
// the escapers that write rows stored before that into pages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/Utf8.h"

namespace oxmere::xmlchars {

// Bytes of the character at `at` in `text` when the pages can hold it (1 to 4);
// 0 when they cannot. A caller leaving out what they cannot hold drops one byte
// and asks again: the rest of a bad sequence is then dropped byte by byte, since
// a continuation byte never starts a character.
// Inline: the escapers ask it for every character of every page.
inline size_t allowedAt(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  if (c < 0x80) return 1;
  const size_t n = utf8SequenceAt(text, at);
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
  if (n == 3 && c == 0xEF && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      static_cast<unsigned char>(text[at + 2]) >= 0xBE)
    return 0;
  return n;
}

// The first spot of `text` the pages cannot hold.
struct Flaw {
  size_t at = 0;      // its first byte
  std::string bytes;  // a character, or a lead byte with the continuation bytes after it
  std::optional<char32_t> character;  // nullopt when the bytes are not UTF-8
};
std::optional<Flaw> firstFlaw(const std::string& text);

// `text` without what the pages cannot hold; `text` itself when it holds nothing such.
std::string strip(const std::string& text);

// nullopt when the pages can hold all of `text`; otherwise the line that refuses
// it, naming `what` and the first flaw: "<what> holds U+0007, a character the
// published pages cannot hold (of the control characters only tab, line feed and
// carriage return may be used)." or "<what> holds the bytes ED A0 80, which are
// not UTF-8 text (the published pages hold only UTF-8, and no encoded UTF-16
// surrogate)."
std::optional<std::string> refusal(const std::string& what, const std::string& text);

}  // namespace oxmere::xmlchars
