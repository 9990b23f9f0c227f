/*
 * Checks that PlainConfig::read, which parses configuration text held in memory, gives the same
 * answers as the DOM-backed XMLParser on every document it accepts, and that it returns nothing
 * for documents whose meaning depends on what only the DOM parser handles. Each case feeds the
 * same text to both readers. read takes the string directly, while XMLParser needs it written to a
 * file in the scratch directory first. Agreement is checked on the whole plugin list and on
 * look-ups of a fixed property set, for every listed plugin plus one that is absent.
 */
#include "xml/PlainConfig.h"

#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include "xml/XMLParser.h"

namespace oxmere {
namespace {

// The fixture gives each test a scratch directory and write(), which stores text there and returns
// the path.
class PlainConfigTest : public testsupport::ScratchDirTest {};

// The properties every case asks for, of every plugin the DOM lists and of one
// that is not there.
const char* const kProperties[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "", "none"};

// Files the quick reader takes: whatever they hold, it must answer what the DOM
// parser answers, plugin list and every look-up.
TEST_F(PlainConfigTest, AnswersWhatTheDomAnswers) {
  // The last case joins two such runs around &amp;, so the decoded value is 100000 + 1 + 100000 =
  // 200001 characters.
  const std::string longText(100000, 'x');
  // Each pair is a trace label and the document text. Lookup answers from the first child only, so
  // the first case's b, d and i test where the quick reader must stop, not just what it decodes.
  const std::pair<const char*, std::string> cases[] = {
      {"values of every kind", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE game SYSTEM "no-such.dtd">
<!-- set-up page -->
<game>
  <plugin name="p" class="oxmere.P">
    <property name="a">Tom &amp; Jerry &lt;&gt;&quot;&apos; &#252;&#x20AC; &#128512;</property>
    <property name="b"><!-- note -->after</property>
    <property name="c"><![CDATA[<raw>]]> <![CDATA[second]]></property>
    <property name="d"><?pi data here?>after</property>
    <property name="e"><?empty?></property>
    <property name="f"><b>bold</b></property>
    <property name="g">
      two lines  </property>
    <property name="h"></property>
    <property name="i">text<![CDATA[then CDATA]]></property>
    <property>nameless</property>
    <property name="a">second a</property>
    <group><property name="none">too deep</property></group>
  </plugin>
</game>
)"},
      {"plugins repeated and nested", R"(<game>
  <plugin name="twin" class="First"><property name="a">first</property></plugin>
  <plugin name="outer" class="Outer">
    <plugin name="inner" class="Inner"><property name="a">inner</property></plugin>
    <property name="a">outer</property>
  </plugin>
  <plugin name="twin" class="Second"><property name="a">second</property></plugin>
  <plugin class="Nameless"/>
  <plugin name="blank" class=""/>
  <other><plugin name="deep" class="Deep"/></other>
</game>)"},
      {"names with namespaces", R"(<game xmlns="urn:default" xmlns:x="urn:x">
  <plugin name="plain" class="Plain"><property name="a">default namespace</property></plugin>
  <x:plugin name="prefixed" class="Prefixed"><property name="a">not a plugin</property></x:plugin>
  <plugin x:name="attr" class="AttrPrefixed">
    <x:property name="a">not a property</x:property>
    <property x:name="b">no name</property>
    <property name="c">kept</property>
  </plugin>
</game>)"},
      {"attribute values normalised",
       "<game><plugin name=\"tab\there\" class=\"line\r\nend &#10;kept &#9;too\">"
       "<property name=\"a\">x</property></plugin>"
       "<plugin name=\"&amp;&lt;\" class=\"&#252;\"><property name=\"a\">y</property></plugin>"
       "</game>"},
      {"line ends of every kind",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\r\n"
       "<!DOCTYPE game [ ]>\r\n<game>\r\n<plugin name=\"p\" class=\"P\">\r\n"
       "<property name=\"a\">one\r\ntwo\rthree\n</property>"
       "<property name=\"b\">\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80</property>"
       "</plugin></game>\r\n"},
      {"empty CDATA sections and carriage returns by reference",
       "<game><plugin name=\"a&#13;b&#xA;c\" class=\"x&#x20; y\">"
       "<property name=\"a\"><![CDATA[]]>x</property><property name=\"b\"><![CDATA[]]></property>"
       "<property name=\"c\">&#13;x&#xD;\ny&#38;&#60;</property>"
       "<property name=\"d\"><![CDATA[x]]>&#65;</property></plugin></game>"},
      {"a long value",
       "<game><plugin name=\"p\"><property name=\"a\">" + longText +
           "&amp;" + longText + "</property></plugin></game>"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // ASSERT ends this case on failure, because every later check dereferences plain.
    const std::optional<PlainConfig> plain = PlainConfig::read(text);
    ASSERT_TRUE(plain);
    // The DOM parser reads only from a path, so the same text goes through a scratch file.
    XMLParser dom(write("config.xml", text));
    const auto plugins = dom.getNodeList("plugin");
    // Order and duplicates must match exactly: the DOM list keeps a repeated name at its first
    // position and gives it the class of the last occurrence.
    EXPECT_EQ(plain->pluginList(), plugins);
    // "missing" is looked up as well, so an absent plugin must also give the same answer. Names
    // from the list can be "" or repeated, and those are simply looked up again.
    std::vector<std::string> names = {"missing"};
    for (const auto& [name, cls] : plugins) names.push_back(name);
    for (const std::string& plugin : names) {
      for (const char* property : kProperties) {
        SCOPED_TRACE(plugin + "/" + property);
        // Comparing optionals means both the presence of a value and its text must agree.
        EXPECT_EQ(plain->lookup(plugin, property), dom.lookup(plugin, property));
      }
    }
  }
}

// What the DOM parser could read otherwise, or would say something about, is left
// to it.
TEST_F(PlainConfigTest, DeclinesWhatOnlyTheDomReadsRight) {
  // Some inputs are ones the DOM parser rejects outright (not well-formed, no element, empty), and
  // others it reads through features the quick reader does not implement. The UTF-16 text is built
  // with an explicit length of 10, because a plain literal would stop at its first zero byte.
  const std::pair<const char*, std::string> cases[] = {
      {"an entity declared", R"(<!DOCTYPE game [ <!ENTITY who "World"> ]>
<game><plugin name="p"><property name="a">Hello &who;</property></plugin></game>)"},
      {"a default attribute declared", R"(<!DOCTYPE game [
<!ATTLIST plugin class CDATA "oxmere.Default"> ]>
<game><plugin name="p"/></game>)"},
      {"a comment in the document type", "<!DOCTYPE game [ <!-- c --> ]><game/>"},
      {"two CDATA sections that touch", "<game><![CDATA[a]]><![CDATA[b]]></game>"},
      {"an entity of the external document type",
       "<!DOCTYPE game SYSTEM \"game.dtd\"><game><plugin name=\"p\">&nbsp;</plugin></game>"},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><game>\xFC</game>"},
      {"UTF-16", std::string("\xFF\xFE<\0g\0/\0>\0", 10)},
      {"not UTF-8", "<game>\xFC</game>"},
      {"XML 1.1", "<?xml version=\"1.1\"?><game/>"},
      {"a name beyond ASCII", "<game><pl\xC3\xBCgin name=\"p\"/></game>"},
      {"an attribute name beyond ASCII", "<game><plugin n\xC3\xA4me=\"p\"/></game>"},
      {"a prefix not declared", "<game><x:plugin name=\"p\"/></game>"},
      {"not well-formed", "<game><plugin name=\"p\"></game>"},
      {"no element", "<!-- nothing -->"},
      {"empty", ""},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // An empty optional is how read declines, leaving the file to the DOM parser.
    EXPECT_FALSE(PlainConfig::read(text));
  }
}

}  // namespace
}  // namespace oxmere
