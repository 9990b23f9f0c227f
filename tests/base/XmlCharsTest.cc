#include "base/XmlChars.h"

#include <gtest/gtest.h>

#include "base/Tools.h"

namespace oxmere {
namespace {

using namespace std::string_literals;

// The set both the refusals and the escapers use, at its edges: every C0 control
// but tab, line feed and carriage return, U+FFFE and U+FFFF, and bytes that are
// not UTF-8. The escapers leave those out and keep the rest.
TEST(XmlCharsTest, ForbiddenCharactersAtTheEdgesOfTheSet) {
  struct Case {
    std::string text;
    std::optional<char32_t> first;  // the character refused first
    std::string bytes;              // the bytes refused first; "" when none are
    std::string kept;
  } cases[] = {
      {"plain", std::nullopt, "", "plain"},
      {"a\0b"s, 0x0, "\0"s, "ab"},
      {"a\x01"s, 0x1, "\x01", "a"},
      {"\x08", 0x8, "\x08", ""},
      {"tab\tlf\ncr\r", std::nullopt, "", "tab\tlf\ncr\r"},
      {"\x0B\x0C", 0xB, "\x0B", ""},
      {"\x0E\x1F", 0xE, "\x0E", ""},
      {"space \x7F", std::nullopt, "", "space \x7F"},              // DEL is allowed
      {"\xC2\x80\xC2\x9F", std::nullopt, "", "\xC2\x80\xC2\x9F"},  // so are U+0080..U+009F
      {"\xEF\xBF\xBD", std::nullopt, "", "\xEF\xBF\xBD"},          // U+FFFD
      {"x\xEF\xBF\xBEy", 0xFFFE, "\xEF\xBF\xBE", "xy"},            // U+FFFE
      {"\xEF\xBF\xBF\x07", 0xFFFF, "\xEF\xBF\xBF", ""},            // U+FFFF first
      {"\xF0\x9F\x90\xBA wolf", std::nullopt, "", "\xF0\x9F\x90\xBA wolf"},  // U+1F43A
      {"\xED\x9F\xBF", std::nullopt, "", "\xED\x9F\xBF"},          // U+D7FF, below the surrogates
      {"\xF4\x8F\xBF\xBF", std::nullopt, "", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last
      // Not UTF-8: no character, the bytes are named.
      {"x\xED\xA0\x80y", std::nullopt, "\xED\xA0\x80", "xy"},  // the surrogate U+D800
      {"\xED\xBF\xBF", std::nullopt, "\xED\xBF\xBF", ""},      // U+DFFF
      {"cut \xEF\xBF", std::nullopt, "\xEF\xBF", "cut "},      // not a whole character
      {"\xE2\x82x", std::nullopt, "\xE2\x82", "x"},            // cut before an ASCII byte
      {"bad \xFF byte", std::nullopt, "\xFF", "bad  byte"},
      {"\x80stray", std::nullopt, "\x80", "stray"},                // a lone continuation
      {"\xC0\xAF", std::nullopt, "\xC0\xAF", ""},                  // overlong "/"
      {"\xE0\x80\xAF", std::nullopt, "\xE0\x80\xAF", ""},          // overlong, three bytes
      {"\xF4\x90\x80\x80", std::nullopt, "\xF4\x90\x80\x80", ""},  // past U+10FFFF
      {"ok \xC3\xA9 \xC3", std::nullopt, "\xC3", "ok \xC3\xA9 "},  // cut at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::optional<xmlchars::Flaw> flaw = xmlchars::firstFlaw(c.text);
    EXPECT_EQ(flaw.has_value(), !c.bytes.empty());
    if (flaw) {
      EXPECT_EQ(flaw->character, c.first);
      EXPECT_EQ(flaw->bytes, c.bytes);
      EXPECT_EQ(c.text.substr(flaw->at, c.bytes.size()), c.bytes);
    }
    EXPECT_EQ(xmlchars::strip(c.text), c.kept);
    EXPECT_EQ(Tools::escapeXML(c.text), c.kept);
    EXPECT_EQ(Tools::escapeWhole(c.text), c.kept);
    EXPECT_EQ(xmlchars::refusal("It", c.text).has_value(), flaw.has_value());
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
  EXPECT_EQ(xmlchars::refusal("The report text", "The video \xED\xA0\x80!"),
            "The report text holds the bytes ED A0 80, which are not UTF-8 text (the published "
            "pages hold only UTF-8, and no encoded UTF-16 surrogate).");
  EXPECT_EQ(xmlchars::refusal("The value sent as \"name\"", "Ann \xFF"),
            "The value sent as \"name\" holds the byte FF, which is not UTF-8 text (the "
            "published pages hold only UTF-8, and no encoded UTF-16 surrogate).");
}

TEST(XmlCharsTest, EscapersLeaveOutWhatXmlForbidsAndKeepTheRest) {
  const std::string text = "A\x01<b>\x07 &amp; \"c\"\t\xEF\xBF\xBE'd'\r\n";
  EXPECT_EQ(Tools::escapeXML(text), "A&lt;b&gt; &amp; &quot;c&quot;\t'd'\r\n");
  EXPECT_EQ(Tools::escapeWhole(text), "A&lt;b&gt; &amp;amp; &quot;c&quot;\t'd'\r\n");
  EXPECT_EQ(Tools::escapeWhole(text, true), "A&lt;b&gt; &amp;amp; &quot;c&quot;\t&#39;d&#39;\r\n");
}

TEST(XmlCharsTest, EscapersFindWhatTheyChangeAtAnyPlaceInALongText) {
  // Plain runs are passed over sixteen or eight bytes at a time: a byte to change
  // or drop must be found wherever it falls in such a group, at its edges too, in
  // the first group of a text and in a later one.
  const struct {
    std::string in;
    std::string out;
  } marks[] = {{"&", "&amp;"},    {"<", "&lt;"},     {">", "&gt;"},         {"\"", "&quot;"},
               {"'", "&#39;"},    {"\x01", ""},      {"\t", "\t"},          {"\x7F", "\x7F"},
               {"~", "~"},        {" ", " "},        {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", ""}};
  for (const auto& mark : marks) {
    for (size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::PrintToString(mark.in) + " at " + std::to_string(at));
      const std::string before(at, 'a'), after(39 - at, 'b');
      EXPECT_EQ(Tools::escapeWhole(before + mark.in + after, true), before + mark.out + after);
    }
  }
}

}  // namespace
}  // namespace oxmere
