// Counting and cutting UTF-8 text by characters, as the database counts a
// column's width: a byte that continues a character (10xxxxxx) is not counted.
// And telling UTF-8 text from bytes that only look like it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oxmere {

// Characters in `text`.
size_t utf8Length(const std::string& text);
// Bytes taken by the first `count` characters of `text` (all of it when shorter):
// a cut there never splits a character.
size_t utf8PrefixBytes(const std::string& text, size_t count);

// True when no character of `text` shows anything: every one is a blank of some
// kind (a space, a tab, a no-break or ideographic space, U+2000 to U+200A...), a
// control, an invisible format character (U+200B, U+2060, U+FEFF, the bidi
// marks, the fillers, the variation selectors, the interlinear annotation marks
// U+FFF9 to U+FFFB...) or a combining or enclosing mark with no letter to sit on
// (U+0301 or U+20DD alone). The empty text is blank. Bytes that are not
// UTF-8 show as something, so they are not blank.
bool isBlank(const std::string& text);
// The first character of `text` that shows nothing wherever it stands: a blank,
// a control or an invisible format character, as isBlank counts them (combining
// marks are not among them: on a letter they show). nullopt when there is none;
// bytes that are not UTF-8 are passed over.
std::optional<char32_t> firstUnseen(const std::string& text);

// Bytes of the UTF-8 character that starts at `at` (1 to 4); 0 when the bytes
// there are not one: a stray continuation byte, a cut or overlong sequence, a
// code point past U+10FFFF, or an encoded UTF-16 surrogate (ED A0 80 to ED BF BF),
// which no text holds but which a lenient database stores all the same.
// Inline: the page escapers ask it for every character they copy.
inline size_t utf8SequenceAt(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return at < text.size() ? 1 : 0;
  // The second byte's range depends on the lead (RFC 3629's table); every later
  // byte is a plain continuation.
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // the surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF: never a lead
  }
  const unsigned char second = byte(at + 1);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace oxmere
