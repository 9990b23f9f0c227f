/*
 * Finds, strips and reports the text the published pages cannot hold, each judged by allowedAt
 * from the header. firstFlaw walks the text with allowedAt and stops at the first spot it refuses.
 * strip uses firstFlaw as a quick check before copying, and refusal turns it into the line that
 * refuses the text.
 */
#include "base/XmlChars.h"

#include <cstdio>

namespace oxmere::xmlchars {

namespace {

char32_t codePoint(const std::string& text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  // 0x7F >> length keeps the lead byte's payload bits: for length 2 the mask is 0x1F, five bits,
  // and each continuation byte then adds six.
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[at + k] & 0x3F);
  return code;
}

}  // namespace

std::optional<Flaw> firstFlaw(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = allowedAt(text, i)) {
      i += n;
      continue;
    }
    Flaw flaw;
    flaw.at = i;
    // Valid UTF-8 that XML still forbids, such as a control or U+FFFE, so the code point is known.
    if (const size_t n = utf8SequenceAt(text, i)) {
      flaw.bytes = text.substr(i, n);
      flaw.character = codePoint(text, i, n);
      return flaw;
    }
    // What a reader can find in the text: the byte that starts no character, and
    // the continuation bytes that follow it.
    size_t end = i + 1;
    // No more than three continuation bytes are taken, as no sequence is longer than four bytes.
    while (end < text.size() && end < i + 4 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    flaw.bytes = text.substr(i, end - i);
    return flaw;
  }
  return std::nullopt;
}

std::string strip(const std::string& text) {
  // Text with no flaw is returned as it is, without building a copy.
  if (!firstFlaw(text)) return text;
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = allowedAt(text, i);
    if (n) kept.append(text, i, n);
    i += n ? n : 1;
  }
  return kept;
}

std::optional<std::string> refusal(const std::string& what, const std::string& text) {
  const std::optional<Flaw> flaw = firstFlaw(text);
  if (!flaw) return std::nullopt;
  if (flaw->character) {
    char code[16];
    // %04X pads a short code point, so the control 7 gives U+0007.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*flaw->character));
    return what + " holds " + code +
           ", a character the published pages cannot hold (of the control characters only tab, "
           "line feed and carriage return may be used).";
  }
  std::string bytes;
  for (char c : flaw->bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    bytes += (bytes.empty() ? "" : " ") + std::string(hex);
  }
  return what + (flaw->bytes.size() == 1 ? " holds the byte " : " holds the bytes ") + bytes +
         ", which " + (flaw->bytes.size() == 1 ? "is" : "are") +
         " not UTF-8 text (the published pages hold only UTF-8, and no encoded UTF-16 "
         "surrogate).";
}

}  // namespace oxmere::xmlchars
