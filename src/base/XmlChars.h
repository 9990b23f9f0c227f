// The characters XML 1.0 does not allow anywhere in a document: the C0 controls
// other than tab, line feed and carriage return, and U+FFFE and U+FFFF. One of
// them in a row made every page fail to render, so text holding one is refused
// where it enters (console and web), and left out by the escapers that write
// rows stored before that into pages. Text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oxmere::xmlchars {

// Bytes of the forbidden character that starts at `at` in `text`; 0 when none does.
// Inline: the escapers ask it for every byte of every page.
inline size_t forbiddenAt(const std::string& text, size_t at) {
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

// The first forbidden character of `text` as its code point; nullopt when none.
std::optional<char32_t> firstForbidden(const std::string& text);
// nullopt when `text` holds no forbidden character; otherwise the line that
// refuses it, naming `what` and the character: "<what> holds U+0007, a character
// the published pages cannot hold (of the control characters only tab, line feed
// and carriage return may be used)."
std::optional<std::string> refusal(const std::string& what, const std::string& text);

}  // namespace oxmere::xmlchars
