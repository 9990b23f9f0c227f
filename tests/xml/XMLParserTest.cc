/*
 * Exercises XMLParser, which parses a file into a Xerces DOM document and answers queries on it:
 * property look-ups by plugin, the plugin list, element searches by tag and attribute, writing the
 * tree back out, and replacing nodes. Most tests share kConfig, written to the scratch directory
 * because the parser reads only from a path. Fatal errors and unreadable files surface as
 * XMLParseException, with a message naming the path and, for parse errors, the line. Warnings go
 * to stderr and parsing goes on. Another test checks that entities and a DTD naming outside files
 * are not pulled into the tree.
 */
#include "xml/XMLParser.h"

#include <gtest/gtest.h>

#include "exceptions/XMLParseException.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

// The fixture supplies dir and write(), which stores a file under dir and returns its path.
class XMLParserTest : public testsupport::ScratchDirTest {};

// The file as the set-up page writes it: declaration, a DOCTYPE naming a DTD
// that does not exist here, comments, and every awkward form of a value.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE game SYSTEM "no-such-game.dtd">
<!-- game settings -->
<game>
  <plugin name="vanilla" class="oxmere.Vanilla">
    <property name="dbname">assassins</property>
    <property name="blanks">  two words  </property>
    <property name="lines">first
second</property>
    <property name="amp">Tom &amp; Jerry</property>
    <property name="commented">before<!-- note -->after</property>
    <property name="cdata"><![CDATA[<raw>]]>tail</property>
    <property name="child"><b>bold</b></property>
    <property name="empty"></property>
    <property name="closed"/>
    <group><property name="deep">hidden</property></group>
    <property name="twice">one</property>
    <property name="twice">two</property>
    <property name="unicode">Gr&#252;n &#8364;</property>
  </plugin>
  <plugin name="twin" class="oxmere.First"><property name="k">first</property></plugin>
  <plugin name="chocolate" class="oxmere.chocolate.Chocolate"/>
  <plugin name="twin" class="oxmere.Second"><property name="k">second</property></plugin>
  <plugin class="oxmere.Nameless"/>
</game>
)";

// Lookup takes the first plugin with the given name, then its first direct property child with
// that name, and returns the text of that child's first node. So "commented" stops at the comment
// with "before", "cdata" gives only the section without "tail", and "deep", sitting inside group,
// is not found.
TEST_F(XMLParserTest, LookupReadsTheFirstChildOfADirectProperty) {
  XMLParser parser(write("config.xml", kConfig));
  struct Case {
    std::string plugin, property;
    // std::nullopt means no value: an element child, no child at all, or no matching property or
    // plugin.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"vanilla", "dbname", "assassins"},
      {"vanilla", "blanks", "  two words  "},
      {"vanilla", "lines", "first\nsecond"},
      {"vanilla", "amp", "Tom & Jerry"},
      {"vanilla", "commented", "before"},
      {"vanilla", "cdata", "<raw>"},
      {"vanilla", "child", std::nullopt},  // an element has no value of its own
      {"vanilla", "empty", std::nullopt},
      {"vanilla", "closed", std::nullopt},
      {"vanilla", "deep", std::nullopt},
      {"vanilla", "twice", "one"},
      {"vanilla", "unicode", "Gr\xC3\xBCn \xE2\x82\xAC"},
      {"vanilla", "nothing", std::nullopt},
      {"twin", "k", "first"},
      {"nobody", "dbname", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + "/" + c.property);
    // Optionals are compared, so an empty string would not pass where nullopt is expected.
    EXPECT_EQ(parser.lookup(c.plugin, c.property), c.expected);
  }
}

// getNodeList pairs each name with its class attribute. twin keeps the second position, where it
// first appears, but takes oxmere.Second from its later occurrence. The nameless plugin is listed
// under "".
TEST_F(XMLParserTest, NodeListKeepsFirstPositionAndLastClass) {
  XMLParser parser(write("config.xml", kConfig));
  std::vector<std::pair<std::string, std::string>> expected = {
      {"vanilla", "oxmere.Vanilla"},
      {"twin", "oxmere.Second"},
      {"chocolate", "oxmere.chocolate.Chocolate"},
      {"", "oxmere.Nameless"},
  };
  EXPECT_EQ(parser.getNodeList("plugin"), expected);
  // An unknown tag gives an empty list, not an error.
  EXPECT_TRUE(parser.getNodeList("colourfilter").empty());
}

TEST_F(XMLParserTest, ElementSearchesFollowDocumentOrder) {
  XMLParser parser(write("config.xml", kConfig));
  std::vector<xercesc::DOMElement*> plugins = parser.getTagList("plugin");
  // All five plugin elements are returned in document order, the nameless one included.
  ASSERT_EQ(plugins.size(), 5u);
  EXPECT_EQ(XMLParser::attribute(plugins[3], "class"), "oxmere.Second");
  // A missing attribute reads as "", not as an error.
  EXPECT_EQ(XMLParser::attribute(plugins[0], "missing"), "");

  // Every property below vanilla, nested ones included, but nothing of other plugins.
  std::vector<xercesc::DOMElement*> props = parser.getTagListFromNode(plugins[0], "property");
  // Vanilla's 13 include both twice entries and deep, which is nested in group and sits at index 9
  // in document order.
  ASSERT_EQ(props.size(), 13u);
  EXPECT_EQ(XMLParser::attribute(props[9], "name"), "deep");
  // 15 is vanilla's 13 plus one k in each twin.
  EXPECT_EQ(parser.getTagList("property").size(), 15u);

  // The first element in document order whose attribute matches is returned.
  EXPECT_EQ(parser.getNodeWithName("plugin", "name", "twin"), plugins[1]);
  EXPECT_EQ(parser.getNodeWithName("plugin", "class", "oxmere.Second"), plugins[3]);
  // The match is case-sensitive, and game has no name attribute at all, so both give nullptr.
  EXPECT_EQ(parser.getNodeWithName("plugin", "name", "Twin"), nullptr);
  EXPECT_EQ(parser.getNodeWithName("game", "name", "twin"), nullptr);
}

TEST_F(XMLParserTest, ExternalEntitiesAreNeverRead) {
  // A DOCTYPE or entity naming an outside file must not pull it into the tree.
  write("secret.txt", "SECRET");
  std::string path = write("config.xml", R"(<?xml version="1.0"?>
<!DOCTYPE game SYSTEM "http://192.0.2.1/game.dtd" [
  <!ENTITY outside SYSTEM "secret.txt">
  <!ENTITY inside "local text">
]>
<game><plugin name="p"><property name="a">[&outside;]</property>
<property name="b">&inside;</property></plugin></game>
)");
  XMLParser parser(path);
  // The external entity expands to nothing, leaving only the brackets, while the internally
  // declared one still expands.
  EXPECT_EQ(parser.lookup("p", "a"), "[]");
  EXPECT_EQ(parser.lookup("p", "b"), "local text");
}

TEST_F(XMLParserTest, CommentsAndWhitespaceStayInTheTree) {
  XMLParser parser(write("config.xml", "<game>\n  <!-- c --><plugin name=\"p\"/>\n</game>"));
  xercesc::DOMNode* first = parser.getDocument()->getDocumentElement()->getFirstChild();
  ASSERT_NE(first, nullptr);
  // Without options, the whitespace before the comment stays as a text node and the comment stays
  // as its sibling.
  EXPECT_EQ(first->getNodeType(), xercesc::DOMNode::TEXT_NODE);
  EXPECT_EQ(first->getNextSibling()->getNodeType(), xercesc::DOMNode::COMMENT_NODE);
}

TEST_F(XMLParserTest, OptionsDropCommentsAndMergeCDATA) {
  std::string path =
      write("config.xml",
            "<game><plugin name=\"p\"><property name=\"a\"><!-- c -->x<![CDATA[&y]]>z"
            "</property></plugin></game>");
  // With these flags the comment is gone and the text and CDATA become one node, so the first
  // child holds the whole "x&yz".
  XMLParser parser(path, false, false, true, true, false);
  EXPECT_EQ(parser.lookup("p", "a"), "x&yz");
}

TEST_F(XMLParserTest, TruncatedFileGivesFatalErrorWithLine) {
  std::string path = write("broken.xml",
                           "<?xml version=\"1.0\"?>\n<game>\n<plugin name=\"a\">\n"
                           "<property name=\"b\">x");
  try {
    XMLParser parser(path);
    FAIL() << "parsed a truncated file";
  } catch (const XMLParseException& e) {
    std::string prefix = "Fatal Error: URI=" + path + " Line=4: ";
    std::string message = e.getMessage().value_or("");
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    // Some message text must follow the prefix.
    EXPECT_GT(message.size(), prefix.size());
  }
}

TEST_F(XMLParserTest, MissingFileNamesTheFile) {
  std::string path = dir + "/absent.xml";
  try {
    XMLParser parser(path);
    FAIL() << "parsed a missing file";
  } catch (const XMLParseException& e) {
    // A missing file or a directory is reported as the path followed by the system's reason in
    // parentheses.
    EXPECT_EQ(e.getMessage(), path + " (No such file or directory)");
  }
  try {
    XMLParser parser(dir);
    FAIL() << "parsed a directory";
  } catch (const XMLParseException& e) {
    EXPECT_EQ(e.getMessage(), dir + " (Is a directory)");
  }
}

TEST_F(XMLParserTest, WarningIsPrintedAndParsingGoesOn) {
  std::string path = write("config.xml", R"(<?xml version="1.0"?>
<!DOCTYPE game [
<!ATTLIST plugin name CDATA #IMPLIED>
<!ATTLIST plugin name CDATA #IMPLIED>
]>
<game><plugin name="p"><property name="a">v</property></plugin></game>
)");
  testing::internal::CaptureStderr();
  XMLParser parser(path);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(parser.lookup("p", "a"), "v");
  EXPECT_EQ(err.rfind("Warning: URI=" + path + " Line=4: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  // The only newline is the final one, so exactly one warning line was printed.
  EXPECT_EQ(err.find('\n'), err.size() - 1);
}

TEST_F(XMLParserTest, OutputWritesADocumentThatReadsBack) {
  XMLParser parser(write("config.xml", kConfig));
  std::string copy = dir + "/copy.xml";
  // The tree is written out and read back, so decoded entities and line breaks must come through
  // the round trip.
  parser.output(copy);
  XMLParser again(copy);
  EXPECT_EQ(again.lookup("vanilla", "amp"), "Tom & Jerry");
  EXPECT_EQ(again.lookup("vanilla", "lines"), "first\nsecond");
  EXPECT_EQ(again.getNodeList("plugin"), parser.getNodeList("plugin"));

  // A path inside directories that do not exist cannot be written, and the parser reports it as
  // XMLParseException.
  EXPECT_THROW(parser.output(dir + "/no/such/dir/out.xml"), XMLParseException);
}

TEST_F(XMLParserTest, ReplaceNodeSwapsTheRootElement) {
  XMLParser parser(write("config.xml", "<game><plugin name=\"a\" class=\"A\"/></game>"));
  xercesc::DOMDocument* doc = parser.getDocument();
  xercesc::DOMElement* root = doc->getDocumentElement();
  // cloneNode(false) copies the element without its children, so after the swap no plugin elements
  // remain.
  xercesc::DOMNode* replacement = root->cloneNode(false);
  parser.replaceNode(root, replacement);
  EXPECT_TRUE(parser.getNodeList("plugin").empty());
  // root is no longer in the document, so replacing it again throws.
  EXPECT_THROW(parser.replaceNode(root, replacement), XMLParseException);
}

}  // namespace
}  // namespace oxmere
