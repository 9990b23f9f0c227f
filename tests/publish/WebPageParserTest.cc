/*
 * Checks that WebPageParser turns a template, whose webpage element holds a title, text and a
 * list, into a list page. Title and text are copied and unknown elements dropped. The list becomes
 * a player table built from filter groups, a sort and columns, or the first empty text when nobody
 * is selected, and a fixed block of links closes every page. The fixture stores three assassins
 * with hand-built states, pageFor writes a template and runs generate, and names reduces the
 * result to the selected names in row order.
 */
#include "publish/WebPageParser.h"

#include <fstream>

#include <gtest/gtest.h>

#include "exceptions/NumberFormatException.h"
#include "exceptions/XMLParseException.h"
#include "state/AssassinState.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

class WebPageParserTest : public testsupport::PageGame {
 protected:
  // Registers one template page named players, the name that ends kLinks.
  std::map<std::string, std::string> moreVanilla() override {
    return {{"template-1", "t1"}, {"template-page-name-1", "players"}};
  }
  void SetUp() override {
    PageGame::SetUp();
    // Ann: alive, active, 10 kills; Bob: dead, active, 9 kills; Cat: alive,
    // inactive, no kill count.
    struct Row {
      const char* name;
      bool alive, active;
      const char* kills;
    };
    // Each assassin is committed before its state is built and put into states, which the parser
    // reads; Cat has no kills property, which prints as null in a cell and sorts first ascending.
    for (Row r : {Row{"Ann", true, true, "10"}, Row{"Bob", false, true, "9"},
                  Row{"Cat", true, false, nullptr}}) {
      Assassin* a = newAssassin(r.name, std::string(r.name) + " College");
      commit();
      auto* s = new AssassinState(a);
      s->setAlive(r.alive);
      s->setActive(r.active);
      if (r.kills) s->setProperty("stats", "kills", std::string(r.kills));
      states[a] = s;
    }
  }

  // The page for a template whose `webpage` holds `body`.
  std::string pageFor(const std::string& body) {
    std::string templ = gameDir + "/template.xml";
    std::ofstream(templ) << "<?xml version=\"1.0\"?>\n<webpage>" << body << "</webpage>\n";
    // The parser gets the states, the loaded plugins, the output path and linked; generate writes
    // players.xml, which page reads back.
    WebPageParser parser(templ, states, plugins, gameDir + "/players.xml", linked);
    parser.generate();
    return page("players.xml");
  }
  // The names in the table, in row order, from the "name" column.
  std::string names(const std::string& body) {
    std::string xml = pageFor(body), out;
    // Scans each <td> and keeps a cell only when it is exactly a name, so header cells and
    // colleges such as 'Ann College' drop out; a result reads like 'Ann Bob ' with a trailing
    // blank.
    for (size_t p = 0; (p = xml.find("<td>", p)) != std::string::npos; p += 4) {
      std::string cell = xml.substr(p + 4, xml.find("</td>", p) - p - 4);
      if (cell == "Ann" || cell == "Bob" || cell == "Cat") out += cell + " ";
    }
    return out;
  }

  StateMap states;
  PageSet linked;
};

// The links that every expected page ends with.
const char* const kLinks =
    "  <links>\n"
    "    <a href=\"updates.html\">Updates</a>\n"
    "    <a href=\"headlines.html\">Headlines</a>\n"
    "    <a href=\"players.html\">players</a>\n"
    "  </links>\n"
    "</webpage>\n";

TEST_F(WebPageParserTest, WholePageWithCopiedContentTableAndLinks) {
  // Traced: the and group keeps the living, Ann and Cat, and drops dead Bob; the title keeps <i>
  // without its attribute, <junk> vanishes, and Cat's absent kill count prints as null.
  std::string xml = pageFor(
      "<title>The <i class='x'>Living</i></title><junk>skipped</junk>"
      "<text>Fish &amp; chips</text>"
      "<list><and><filter property='live' condition='true'/></and>"
      "<sort plugin='vanilla' name='name'/>"
      "<column name='name' title='&lt;b&gt;Name'/><column name='college' title='College'/>"
      "<column plugin='stats' name='kills' title='Kills'/></list>");
  EXPECT_EQ(xml, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                             "<!DOCTYPE webpage SYSTEM \"ListPage.dtd\" >\n"
                             "<webpage>\n"
                             "  <title>The <i>Living</i>  </title>\n"
                             // Text that is no well-formed markup is escaped whole.
                             "  <text>Fish &amp; chips  </text>\n"
                             "  <table class=\"playerlist\">\n"
                             "    <tr>\n"
                             "      <td>&lt;b&gt;Name</td>\n"
                             "      <td>College</td>\n"
                             "      <td>Kills</td>\n"
                             "    </tr>\n"
                             "    <tr>\n"
                             "      <td>Ann</td>\n"
                             "      <td>Ann College</td>\n"
                             "      <td>10</td>\n"
                             "    </tr>\n"
                             "    <tr>\n"
                             "      <td>Cat</td>\n"
                             "      <td>Cat College</td>\n"
                             "      <td>null</td>\n"
                             "    </tr>\n"
                             "  </table>\n") +
                     kLinks);
}

TEST_F(WebPageParserTest, FiltersSelectTheRows) {
  const std::string sort = "<sort plugin='vanilla' name='name'/><column name='name'/>";
  struct Case {
    const char* what;
    std::string list;
    const char* rows;
  };
  // A filter outside an and or an or group is ignored; an and group needs every filter to hold, an
  // or group any one. With both groups present the and group's Bob is not listed, only the or
  // group's Cat. An unknown plugin matches no one.
  const Case cases[] = {
      {"no groups: everyone, a bare filter counts for nothing",
       "<filter property='live' condition='true'/>", "Ann Bob Cat "},
      {"and",
       "<and><filter property='live' condition='true'/><filter property='active' "
       "condition='true'/></and>",
       "Ann "},
      {"or of two filters",
       "<or><filter property='live' condition='false'/><filter property='active' "
       "condition='false'/></or>",
       "Bob Cat "},
      {"a separate or decides alone",
       "<and><filter property='live' condition='false'/></and><or><filter property='active' "
       "condition='false'/></or>",
       "Cat "},
      {"empty plugin attribute asks vanilla",
       "<and><filter plugin='' property='live' condition='false'/></and>", "Bob "},
      {"a plugin that is not loaded holds for nobody",
       "<or><filter plugin='nosuch' property='live' condition='true'/></or>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names("<list>" + c.list + sort + "</list>"), c.rows);
  }
}

TEST_F(WebPageParserTest, SortOrders) {
  struct Case {
    const char* sort;
    const char* rows;
  };
  // Either descending='true' or ascending='false' reverses the order, and ascending='true' wins
  // when both are set. Numerically Cat, without kills, comes first, then 9 and 10; as text '10'
  // precedes '9', so Ann comes before Bob.
  const Case cases[] = {
      {"<sort plugin='vanilla' name='name' descending='true'/>", "Cat Bob Ann "},
      {"<sort plugin='vanilla' name='name' ascending='false'/>", "Cat Bob Ann "},
      {"<sort plugin='vanilla' name='name' ascending='true' descending='true'/>", "Ann Bob Cat "},
      // Missing values first ascending, last descending.
      {"<sort plugin='stats' name='kills' numeric='true'/>", "Cat Bob Ann "},
      {"<sort plugin='stats' name='kills' numeric='true' descending='true'/>", "Ann Bob Cat "},
      // As text, "10" comes before "9".
      {"<sort plugin='stats' name='kills'/>", "Cat Ann Bob "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    EXPECT_EQ(names(std::string("<list>") + c.sort + "<column name='name'/></list>"), c.rows);
  }
  // A numeric sort over names, which are not numbers, throws NumberFormatException.
  EXPECT_THROW(
      names(
          "<list><sort plugin='vanilla' name='name' numeric='true'/><column name='name'/></list>"),
      NumberFormatException);
}

TEST_F(WebPageParserTest, NobodySelected) {
  // Together these two filters select nobody.
  const std::string none =
      "<and><filter property='live' condition='maybe'/><filter property='live' "
      "condition='true'/></and>";
  // With nobody selected no table is written: the first <empty>'s content, markup included,
  // becomes the page's text and the second is ignored; without any <empty> the page holds only the
  // links.
  EXPECT_EQ(
      pageFor("<list>" + none + "<empty>No <b>one</b> yet</empty><empty>second</empty></list>"),
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                  "<!DOCTYPE webpage SYSTEM \"ListPage.dtd\" >\n"
                  "<webpage>\n"
                  "  <text>No <b>one</b> yet  </text>\n") +
          kLinks);
  EXPECT_EQ(pageFor("<list>" + none + "</list>"),
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                        "<!DOCTYPE webpage SYSTEM \"ListPage.dtd\" >\n"
                        "<webpage>\n") +
                kLinks);
}

TEST_F(WebPageParserTest, CellValuesAreEscaped) {
  // Which assassin gets this college depends on StateMap's order; the test only looks for the
  // escaped value in some cell and checks that the file parses.
  states.begin()->second->setProperty("vanilla", "college", std::string("<Kings> & Co"));
  std::string xml =
      pageFor("<list><sort plugin='vanilla' name='name'/><column name='college'/></list>");
  EXPECT_NE(xml.find("<td>&lt;Kings&gt; &amp; Co</td>"), std::string::npos) << xml;
  EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/players.xml"), "");
}

// Symptom: a bare "&" or "<" in a template's text, a column title or a value made
// the list page ill-formed, so xsltproc failed and the HTML stayed old.
TEST_F(WebPageParserTest, TemplateTextIsMarkupOnlyWhenWellFormed) {
  states.begin()->second->setProperty("vanilla", "college", std::string("&bogus; College"));
  // Traced: the title's parsed text 'Tom & Jerry < 3' is not well-formed markup, so it is escaped
  // whole; the text's 'Read <em>this</em> <b>now</b>' is, so it is copied as elements. The column
  // title and the '&bogus;' value are escaped as plain text.
  std::string xml = pageFor(
      "<title>Tom &amp; Jerry &lt; 3</title>"
      "<text>Read &lt;em&gt;this&lt;/em&gt; <b>now</b></text>"
      "<list><sort plugin='vanilla' name='name'/>"
      "<column title='Where &amp; when' name='college'/></list>");
  EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/players.xml"), "") << xml;
  EXPECT_NE(xml.find("<title>Tom &amp; Jerry &lt; 3"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<text>Read <em>this</em> <b>now</b>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<td>Where &amp; when</td>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<td>&amp;bogus; College</td>"), std::string::npos) << xml;
}

TEST_F(WebPageParserTest, UnreadableTemplateAndUnwritableOutput) {
  std::ofstream(gameDir + "/bad.xml") << "<webpage><title>";
  // An unparsable template throws from the constructor, before generate.
  EXPECT_THROW(WebPageParser(gameDir + "/bad.xml", states, plugins, gameDir + "/x.xml", linked),
               XMLParseException);
  std::ofstream(gameDir + "/ok.xml") << "<webpage><title>t</title></webpage>";
  // Output into a directory that does not exist: generate returns normally and no file appears.
  WebPageParser parser(gameDir + "/ok.xml", states, plugins, gameDir + "/no/such/dir/x.xml",
                       linked);
  parser.generate();  // reported on standard error; nothing written
  EXPECT_FALSE(testsupport::fileExists(gameDir + "/no/such/dir/x.xml"));
}

}  // namespace
}  // namespace oxmere
