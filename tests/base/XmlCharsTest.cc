#include "base/XmlChars.h"

#include <gtest/gtest.h>

#include "base/Tools.h"

namespace oxmere {
namespace {

using namespace std::string_literals;

// The set both the refusals and the escapers use, at its edges: every C0 control
// but tab, line feed and carriage return, and U+FFFE and U+FFFF. The escapers
// leave those out and keep the rest.
TEST(XmlCharsTest, ForbiddenCharactersAtTheEdgesOfTheSet) {
  struct Case {
    std::string text;
    std::optional<char32_t> first;
    std::string kept;
  } cases[] = {
      {"plain", std::nullopt, "plain"},
      {"a\0b"s, 0x0, "ab"},
      {"a\x01"s, 0x1, "a"},
      {"\x08", 0x8, ""},
      {"tab\tlf\ncr\r", std::nullopt, "tab\tlf\ncr\r"},
      {"\x0B\x0C", 0xB, ""},
      {"\x0E\x1F", 0xE, ""},
      {"space \x7F", std::nullopt, "space \x7F"},                    // DEL is allowed
      {"\xC2\x80\xC2\x9F", std::nullopt, "\xC2\x80\xC2\x9F"},        // so are U+0080..U+009F
      {"\xEF\xBF\xBD", std::nullopt, "\xEF\xBF\xBD"},                // U+FFFD
      {"x\xEF\xBF\xBEy", 0xFFFE, "xy"},                              // U+FFFE
      {"\xEF\xBF\xBF\x07", 0xFFFF, ""},                              // U+FFFF first
      {"\xF0\x9F\x90\xBA wolf", std::nullopt, "\xF0\x9F\x90\xBA wolf"},  // U+1F43A
      {"cut \xEF\xBF", std::nullopt, "cut \xEF\xBF"},                // not a whole character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(xmlchars::firstForbidden(c.text), c.first);
    EXPECT_EQ(Tools::escapeXML(c.text), c.kept);
    EXPECT_EQ(Tools::escapeWhole(c.text), c.kept);
    EXPECT_EQ(xmlchars::refusal("It", c.text).has_value(), c.first.has_value());
  }
}

TEST(XmlCharsTest, RefusalNamesTheTextAndTheFirstCharacter) {
  EXPECT_EQ(xmlchars::refusal("The answer to \"Pseudonym:\"", "Fo\x01x\x07"),
            "The answer to \"Pseudonym:\" holds U+0001, a character the published pages cannot "
            "hold (of the control characters only tab, line feed and carriage return may be "
            "used).");
  EXPECT_EQ(xmlchars::refusal("The report text", "\xEF\xBF\xBF"),
            "The report text holds U+FFFF, a character the published pages cannot hold (of the "
            "control characters only tab, line feed and carriage return may be used).");
}

TEST(XmlCharsTest, EscapersLeaveOutWhatXmlForbidsAndKeepTheRest) {
  const std::string text = "A\x01<b>\x07 &amp; \"c\"\t\xEF\xBF\xBE'd'\r\n";
  EXPECT_EQ(Tools::escapeXML(text), "A&lt;b&gt; &amp; &quot;c&quot;\t'd'\r\n");
  EXPECT_EQ(Tools::escapeWhole(text), "A&lt;b&gt; &amp;amp; &quot;c&quot;\t'd'\r\n");
  EXPECT_EQ(Tools::escapeWhole(text, true), "A&lt;b&gt; &amp;amp; &quot;c&quot;\t&#39;d&#39;\r\n");
}

}  // namespace
}  // namespace oxmere
