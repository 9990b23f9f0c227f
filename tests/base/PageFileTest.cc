// What each PageFile call does to the bytes it is given.
#include "base/PageFile.h"

#include <gtest/gtest.h>

#include "base/Tools.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

TEST(PageFileTest, RawTextAndAttrEscapeEachTheirOwnWay) {
  struct Case {
    const char* given;
    const char* text;
    const char* attr;
  };
  const Case cases[] = {
      {"a < b > c", "a &lt; b &gt; c", "a &lt; b &gt; c"},
      {"Tom & Jerry", "Tom &amp; Jerry", "Tom &amp; Jerry"},
      // An entity reference already in the text is kept whole; a bare "&" is not one.
      {"caf&eacute; &amp; &; &x", "caf&eacute; &amp; &amp;; &amp;x",
       "caf&eacute; &amp; &amp;; &amp;x"},
      {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"it's", "it's", "it&#39;s"},
  };
  const std::string dir = testsupport::makeTempDir("pagefile");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    PageFile file(dir + "/page.xml");
    file.raw(c.given);
    file.line("|");
    file.text(c.given);
    file.line("|");
    file.attr(c.given);
    file.element("|  ", "td", c.given);
    file.commit();
    EXPECT_EQ(Tools::readFile(dir + "/page.xml"), std::string(c.given) + "|\n" + c.text + "|\n" +
                                                      c.attr + "|  <td>" + c.text + "</td>\n");
  }
}

}  // namespace
}  // namespace oxmere
