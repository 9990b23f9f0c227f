#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace oxmere {
namespace {

TEST(Utf8Test, ATextOfBlanksAndInvisibleCharactersIsBlank) {
  // A headline of U+200B, U+2060 and U+FEFF, or of a no-break space, was taken as
  // one, and showed on the updates page as an empty link.
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"", true},
      {" \t\r\n", true},
      {"\u200B\u2060\uFEFF", true},                    // zero width space, word joiner, BOM
      {"\u00A0\u3000\u2000\u200A\u202F", true},        // no-break, ideographic, the U+2000 spaces
      {"\u00AD\u034F\u180E\u2800\u3164\uFFA0", true},  // soft hyphen, fillers, Braille blank
      {"\uFE0F\U000E0041\u200D", true},                // variation selector, tag, joiner
      {"\u200Bx", false},
      {"\u00B7", false},  // a middle dot shows
      {"\U0001F43A", false},
      {"\xFF", false},  // bytes that are not UTF-8 show as something
      {"[P1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isBlank(c.text), c.blank);
  }
}

}  // namespace
}  // namespace oxmere
