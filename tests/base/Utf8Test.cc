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
      // Interlinear annotation marks: a headline of them was stored and showed as
      // nothing (0 px in Chromium).
      {"\uFFF9\uFFFA\uFFFB", true},
      {"\uFFF9x\uFFFB", false},
      {"\uFFFC", false},  // the object replacement character draws a box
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

TEST(Utf8Test, CombiningMarksWithNothingToSitOnAreBlank) {
  // Symptom: a headline of a lone combining mark (U+0301) was taken, and showed on
  // the updates page as an empty link.
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"\u0301", true},
      {"\u0301\u0308 \u200B\u0327", true},  // marks among blanks and invisibles
      {"\u05B0\u0E31\U0001E944", true},     // Hebrew, Thai and Adlam marks
      {"\U000E0100", true},                 // a variation selector past the BMP
      {"e\u0301", false},                   // on a letter it shows
      {"\u0301x", false},
      // Symptom: a headline of an enclosing mark alone (U+20DD) was stored and
      // showed as nothing (0 px in Chromium).
      {"\u20DD", true},
      {"\u0489\u1ABE\u20E3\uA672", true},  // the other enclosing marks
      {"1\u20E3", false},                  // around a digit it shows (a keycap)
      {"\u0903", false},                   // a spacing mark takes its own room
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isBlank(c.text), c.blank);
  }
}

}  // namespace
}  // namespace oxmere
