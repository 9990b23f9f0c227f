#include "base/Utf8.h"

#include <utility>

namespace oxmere {

namespace {
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t utf8Length(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += !continues(c);
  return n;
}

size_t utf8PrefixBytes(const std::string& text, size_t count) {
  // No more bytes than characters wanted: all of it, uncounted.
  if (text.size() <= count) return text.size();
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continues(text[i])) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

namespace {

// The code point of the `length` bytes at `at`, a sequence utf8SequenceAt accepted.
char32_t codePointAt(const std::string& text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  char32_t code = length == 1   ? lead
                  : length == 2 ? (lead & 0x1F)
                  : length == 3 ? (lead & 0x0F)
                                : (lead & 0x07);
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[at + k] & 0x3F);
  return code;
}

// Unicode's White_Space, the controls, and the characters that are ignorable by
// default or drawn as nothing (the Hangul fillers, the Braille blank).
bool showsNothing(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x0000, 0x0020},   {0x007F, 0x00A0},  {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
      {0x115F, 0x1160},   {0x1680, 0x1680},  {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F},  {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},  {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
  for (const auto& [low, high] : kRanges)
    if (c >= low && c <= high) return true;
  return false;
}

}  // namespace

bool isBlank(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceAt(text, at);
    if (length == 0 || !showsNothing(codePointAt(text, at, length))) return false;
    at += length;
  }
  return true;
}

}  // namespace oxmere
