#include "base/Utf8.h"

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
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continues(text[i])) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace oxmere
