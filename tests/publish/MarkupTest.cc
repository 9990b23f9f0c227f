#include "publish/Markup.h"

#include <gtest/gtest.h>

namespace oxmere {
namespace {

// Plain text skips the parser; what it lets through must be exactly what the
// parser would accept.
TEST(MarkupTest, WellFormedFragments) {
  struct Case {
    const char* text;
    bool wellFormed;
  };
  const Case cases[] = {
      {"", true},
      {"[P1] killed [P2] near the lake.", true},
      {"tab\tand\nlines\r\n", true},
      {"a ]] > b", true},
      {"a ]]> b", false},
      {"bell \x07", false},
      {"delete \x7f", true},
      {"caf\xc3\xa9", true},
      {"bad \xff byte", false},
      {"<b>bold</b> &amp; &#65;", true},
      {"<b>open", false},
      {"fish & chips", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isWellFormedFragment(c.text), c.wellFormed);
  }
}

}  // namespace
}  // namespace oxmere
