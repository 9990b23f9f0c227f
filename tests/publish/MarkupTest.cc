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
      {"&#1; and &#xD800; are no characters", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isWellFormedFragment(c.text), c.wellFormed);
  }
}

std::string nested(const std::string& open, const std::string& close, int depth,
                   const std::string& inside) {
  std::string text = inside;
  for (int i = 0; i < depth; ++i) text = open + text + close;
  return text;
}

// A player's report or headline reached the page's own structure (a link list, an
// event summary's address) and so the umpire's browser; a placeholder filled into
// an attribute, or markup nested past xsltproc's limit, stopped every page.
TEST(MarkupTest, OnlyHarmlessMarkupIsKeptAndWhatCannotBeWrittenIsEscapedText) {
  const std::map<std::string, std::string> map = {
      {"P1", "<colour type=\"alive2\">Owl</colour>"}, {"p1", "Owl"}, {"p2", "Jay]]"}};
  const std::string owl = "<colour type=\"alive2\">Owl</colour>";
  struct Case {
    const char* what;
    std::string text;
    std::string page;
  } cases[] = {
      {"plain text, filled", "[P1] waits by the [lake]", owl + " waits by the [lake]"},
      {"the markup a report may use",
       "<p><b>[P1]</b> <em>x</em><br/><a href='https://a.example/?a=1&amp;b=\"2\"'>"
       "<strong>i</strong></a> <i>&amp;&#65;&gt;</i></p>",
       "<p><b>" + owl +
           "</b> <em>x</em><br/><a href=\"https://a.example/?a=1&amp;b=&quot;2&quot;\">"
           "<strong>i</strong></a> <i>&amp;A&gt;</i></p>"},
      {"the page's link list",
       "The video: <links><a href=\"javascript:fetch('/x')\">watch it here</a></links>",
       "The video: <a href=\"javascript:fetch('/x')\">watch it here</a>"},
      {"an event summary and its address",
       "<event-summary><time>t</time><reference page=\"javascript:alert(document.domain)//\" "
       "event=\"1\"/><headline>[p1]</headline></event-summary>",
       "tOwl"},
      {"a colour of the player's own", "<colour type=\"dead1\">me</colour>", "me"},
      {"elements no sheet shows, attributes no sheet copies",
       "<u onclick='x()'>[p1]</u><p class=\"x\">y</p><a title='t' href='b.html'>c</a>",
       "Owl<p>y</p><a href=\"b.html\">c</a>"},
      {"an upper-case element", "<B>x</B>", "x"},
      {"a script and a style, text and all",
       "<script>alert(1)</script><style><b>s</b></style>[p1]<script/>", "Owl"},
      {"comments, CDATA and processing instructions", "<!-- [P1] -->a<![CDATA[<[p1]>]]><?x [P1]?>",
       "a&lt;Owl&gt;"},
      {"a placeholder inside an address", "<a href=\"https://x.example/[P1]\">see</a>",
       "&lt;a href=&quot;https://x.example/" + owl + "&quot;&gt;see&lt;/a&gt;"},
      {"a placeholder inside an attribute that would be dropped", "<u class='[p1]'>x</u>",
       "&lt;u class='Owl'&gt;x&lt;/u&gt;"},
      {"a placeholder after another bracket in an address",
       "<a href=\"https://x.example/[a [p1]\">see</a>",
       // Tools::replace reads "a [p1" as the key, so the escaped text keeps it.
       "&lt;a href=&quot;https://x.example/[a [p1]&quot;&gt;see&lt;/a&gt;"},
      {"brackets in an address that name no placeholder", "<a href=\"https://[::1]/[P9]\">see</a>",
       "<a href=\"https://[::1]/[P9]\">see</a>"},
      {"markup as deep as it may go", nested("<b>", "</b>", kMarkupDepth, "[p1]"),
       nested("<b>", "</b>", kMarkupDepth, "Owl")},
      {"one level deeper", nested("<u>", "</u>", kMarkupDepth + 1, "[p1]"),
       nested("&lt;u&gt;", "&lt;/u&gt;", kMarkupDepth + 1, "Owl")},
      {"600 levels", nested("<b>", "</b>", 600, "x"), nested("&lt;b&gt;", "&lt;/b&gt;", 600, "x")},
      {"a surrogate inside markup", "<b>x\xED\xA0\x80y</b>", "<b>xy</b>"},
      {"bytes that are not UTF-8, and a control", "[p1]\xFF\x01 \xC3\xA9", "Owl \xC3\xA9"},
      {"a reference to no character", "<b>&#1;</b> [p1]", "&lt;b&gt;&amp;#1;&lt;/b&gt; Owl"},
      {"a reference to a surrogate", "&#xD800;", "&amp;#xD800;"},
      {"a \">\" next to a value ending in \"]]\"", "[p2]> ok", "Jay]]&gt; ok"},
      {"text that is not markup at all", "fish & chips < [P1]", "fish &amp; chips &lt; " + owl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = filledMarkup(c.text, map);
    EXPECT_EQ(page, c.page);
    EXPECT_TRUE(isWellFormedFragment(page)) << page;
  }
  EXPECT_EQ(markupOrText("<links/>&lt;b&gt;"), "&lt;b&gt;");
}

// A headline of markup around nothing but blanks ("<b>&#8203;</b>") showed on the
// updates page as an empty link: what a reader sees of a text is its character
// data, and a placeholder's fill stops at the page's limit.
TEST(MarkupTest, WhatAReaderSeesAndHowFarATextIsFilled) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"<b> </b><br/>", " "},
      {"<i>&#8203;</i>&#xFEFF;", "\u200B\uFEFF"},
      {"<script>alert(1)</script><u>x</u>", "x"},
      {"fish & <b>chips", "fish & <b>chips"},  // escaped whole, so shown as typed
      {"[P1] \x01", "[P1] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shownText(c.text), c.shown);
  }
  const std::map<std::string, std::string> map = {{"P1", "1234567890"}};
  // "[P1]" grows by 6: 19 bytes of text take 2 fills within 35 bytes, all 3 within 37.
  EXPECT_EQ(filledMarkup("<b>[P1][P1][P1]</b>", map, 35), "<b>12345678901234567890[P1]</b>");
  EXPECT_EQ(filledMarkup("<b>[P1][P1][P1]</b>", map, 37), "<b>123456789012345678901234567890</b>");
}

}  // namespace
}  // namespace oxmere
