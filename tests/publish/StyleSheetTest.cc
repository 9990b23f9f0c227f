// The demo's style sheets on page XML holding an address at every place the
// sheets write one: the page's links, an event summary's news page and program
// address, and a link in a headline, a report, a list text and a table cell.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/PageAddresses.h"
#include "support/ScratchDir.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using testsupport::attributeValues;
using testsupport::scriptAddresses;

class StyleSheetTest : public testsupport::ScratchDirTest {
 protected:
  // The HTML of `xml` rendered with the demo's sheet `sheet` ("page" or "admin").
  std::string render(const std::string& xml, const std::string& sheet) {
    const std::string source = write("page.xml", xml);
    const testsupport::ProgramResult r = testsupport::runProgram(
        {"/usr/bin/xsltproc", "--novalid",
         std::string(VANTREL_SOURCE_DIR) + "/demo/style/" + sheet + ".xsl", source});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

// The address written as the page XML holds it: character references and all.
std::string newsPage(const std::string& address) {
  const std::string a = "<a href=\"" + address + "\">";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<webpage>\n  <title>Week 1 News</title>\n"
         "  <events>\n    <day>Friday, 2 January</day>\n    <event>\n"
         "      <headline>" +
         a +
         "headline link</a></headline>\n"
         "      <anchor>e1</anchor>\n      <time>10:30 AM</time>\n      <reports>\n"
         "        <report colour=\"alive1\">\n"
         "          <pseudonym>" +
         a +
         "pseudonym link</a></pseudonym>\n"
         "          <text>" +
         a +
         "report link</a></text>\n"
         "        </report>\n      </reports>\n    </event>\n"
         "    <event-summary>\n      <time>10:30 AM</time>\n"
         "      <reference cgipage='" +
         address + "' page='" + address +
         "' event='1'/>\n"
         "      <headline>summary</headline>\n    </event-summary>\n  </events>\n"
         "  <links>\n   " +
         a + "page link</a>\n  </links>\n</webpage>\n";
}

std::string listPage(const std::string& address) {
  const std::string a = "<a href=\"" + address + "\">";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<webpage>\n  <title>Players</title>\n"
         "  <text>" +
         a +
         "text link</a></text>\n"
         "  <table class=\"playerlist\">\n    <tr>\n      <td>" +
         a +
         "cell link</a></td>\n"
         "    </tr>\n  </table>\n  <links>\n   " +
         a + "page link</a>\n  </links>\n</webpage>\n";
}

// A report's link ran the player's script in the umpire's browser: the sheets
// copied a link list's and an event summary's addresses without looking at them.
TEST_F(StyleSheetTest, OnlyHttpMailtoAndRelativeAddressesAreWritten) {
  struct Case {
    std::string written;   // as the page XML holds it
    std::string followed;  // what the page links to; "" when it may link to nothing
  } cases[] = {
      {"javascript:alert(1)", ""},
      {"JaVaScRiPt:alert(1)", ""},
      {"  javascript:alert(1)", ""},
      {"java&#9;script:alert(1)", ""},
      {"java&#x0A;scr&#13;ipt:alert(1)", ""},
      {"&#32;&#9;javascript:alert(1)", ""},
      {"&#106;ava&#115;cript&#58;alert(1)", ""},
      {"java script:alert(1)", ""},
      {"vbscript:msgbox(1)", ""},
      {"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", ""},
      {"DATA&#9;:text/html,&lt;script&gt;alert(1)&lt;/script&gt;", ""},
      {"ftp://example.org/file", ""},
      {"https://example.org/a?b=c:d", "https://example.org/a?b=c:d"},
      {"HTTP://example.org/", "HTTP://example.org/"},
      {"mailto:umpire@example.org", "mailto:umpire@example.org"},
      {"news01.html#e3", "news01.html#e3"},
      {"?x=a:b", "?x=a:b"},
      {"/ketterby/umpire.cgi?edit-event", "/ketterby/umpire.cgi?edit-event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    struct Rendered {
      std::string html;
      std::vector<std::string> links;  // what each place should link to
    } pages[] = {
        {render(newsPage(c.written), "page"),
         {"headline link", "pseudonym link", "report link", "summary", "page link"}},
        {render(newsPage(c.written), "admin"),
         {"headline link", "pseudonym link", "report link", "summary", "[edit]", "page link"}},
        {render(listPage(c.written), "page"), {"text link", "cell link", "page link"}},
    };
    for (const Rendered& page : pages) {
      EXPECT_EQ(scriptAddresses(page.html), std::vector<std::string>()) << page.html;
      const std::vector<std::string> values = attributeValues(page.html);
      const bool summary =
          std::find(page.links.begin(), page.links.end(), "summary") != page.links.end();
      const bool admin =
          std::find(page.links.begin(), page.links.end(), "[edit]") != page.links.end();
      // Every place links to the address, the summary to its event on that page
      // and the umpire's edit link to the event through it; or none does.
      const size_t plain = page.links.size() - summary - admin;
      auto count = [&values](const std::string& v) {
        return static_cast<size_t>(std::count(values.begin(), values.end(), v));
      };
      if (c.followed.empty()) {
        for (const std::string& v : values) EXPECT_EQ(v.find("alert"), std::string::npos) << v;
      } else {
        EXPECT_EQ(count(c.followed), plain) << page.html;
        if (summary) {
          EXPECT_EQ(count(c.followed + "#e1"), 1u) << page.html;
        }
        if (admin) {
          EXPECT_EQ(count(c.followed + ",1,public"), 1u) << page.html;
        }
      }
      // The text of every link stays on the page, linked or not.
      for (const std::string& text : page.links)
        EXPECT_NE(page.html.find(text), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace oxmere
