// Posted text holding a character XML forbids (a C0 control other than tab, line
// feed and carriage return, U+FFFE, U+FFFF) or bytes that are not UTF-8 against
// the real umpire.cgi: nothing runs, the game's own form comes back without the
// character, and a form showing an older row that holds one posts back text the
// program takes.
#include <gmock/gmock.h>

#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/PseudonymGain.h"
#include "support/Records.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

std::string ref(const std::string& cls, int id) {
  return "__::oxmere." + cls + "(" + std::to_string(id) + ")";
}

// Alice (player 2) plays assassin 1 as "Nightjar" (pseudonym 1), active since
// event 1; event 2 is the one reports are added to.
class WebUnpublishableTextTest : public UmpireTest {
 protected:
  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    auto* start = new Event();
    start->setActive(true);
    start->setEventTime(1000);
    auto* a = new Assassin();
    a->setPlayer(Player::getByPid(2));
    auto* p = new Pseudonym();
    p->setValue("Nightjar");
    start->addStateChange(new AssassinActivation(a));
    start->addStateChange(new PseudonymGain(a, p));
    auto* met = new Event();
    met->setActive(true);
    met->setVisible(true);
    met->setEventTime(2000);
    met->setHeadline("[P1] waits");
    met->setParticipant(1, a, p);
    testsupport::commitRecords();
    root = cookieHeader(logIn(kRoot, kRootPassword));
  }
  CgiAnswer post(const std::string& query, const std::string& body) {
    return umpire({query, body, root});
  }
  // Every row a command here could write.
  std::string everything() {
    return rowCounts() +
           sql("SELECT GROUP_CONCAT(HEX(pseudonym) ORDER BY psid) FROM " + t("_pseudonyms")) +
           sql("SELECT GROUP_CONCAT(HEX(name) ORDER BY pid) FROM " + t("_players")) +
           sql("SELECT COUNT(*), GROUP_CONCAT(HEX(text) ORDER BY rid) FROM " + t("_reports")) +
           sql("SELECT GROUP_CONCAT(HEX(headline) ORDER BY eid) FROM " + t("_events"));
  }

  // The user's own form, posted to `query`, came back filled with what was typed
  // (`kept` on the page) under "<refusal> <advice>", with a new token and status
  // 400, and nothing stored (`before` as everything() was).
  void expectFormAgain(const CgiAnswer& again, const std::string& query, const std::string& refusal,
                       const std::string& advice, const std::string& kept,
                       const std::string& before) {
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.page.find("<p>\n   " + refusal + " " + advice +
                              "\n</p>\n<form action='umpire.cgi?" + query + "' method='post'>"),
              std::string::npos)
        << again.page.substr(0, 3000);
    EXPECT_NE(again.page.find(kept), std::string::npos) << again.page.substr(0, 3000);
    EXPECT_EQ(again.formTokens.size(), 1u);
    EXPECT_EQ(xmlProblems(again.page), "");
    EXPECT_THAT(again.headers, testing::Contains("Status: 400 Bad Request"));
    EXPECT_EQ(everything(), before);
  }

  std::string root;
};

TEST_F(WebUnpublishableTextTest, PostedTextHoldingControlCharactersIsRefusedAndChangesNothing) {
  // Symptom: the web took a pseudonym holding U+0001 or a report holding U+0007,
  // and the next generate-pages failed; once refused, what the user had typed into
  // the form was lost with it.
  const std::string event = "&event=" + formEncode(ref("Event", 2));
  const std::string control =
      ", a character the published pages cannot hold (of the control characters only tab, "
      "line feed and carriage return may be used). Nothing was changed.";
  // A surrogate passed the control-character check, and xsltproc then refused
  // every page ("Char 0xD800 out of allowed range").
  const std::string notUtf8 =
      " not UTF-8 text (the published pages hold only UTF-8, and no encoded UTF-16 "
      "surrogate). Nothing was changed.";
  const struct {
    const char* what;
    std::string query, body, refusal;
    std::string kept;  // the field of the form that comes back, without the character
  } cases[] = {
      {"a pseudonym", "add-pseudonym",
       "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Os%01prey&submit=Add",
       "The value sent as &quot;pseudonym&quot; holds U+0001" + control,
       "name=\"pseudonym\" value=\"Osprey\""},
      {"a report", "add-report", "pass=3" + event + "&report=Got%07+him&submit=Add",
       "The value sent as &quot;report&quot; holds U+0007" + control,
       "name=\"report\" value=\"Got him\""},
      {"a player's name", "add-player",
       "name=Ann%EF%BF%BF&email=ann%40example.org&college=&address=&water=No+Water&notes=&"
       "submit=Add",
       "The value sent as &quot;name&quot; holds U+FFFF" + control, "name=\"name\" value=\"Ann\""},
      {"a pseudonym edited", "edit-pseudonym",
       "pass=3&pseudonym=" + formEncode(ref("Pseudonym", 1)) + "&value=Night%EF%BF%BEjar",
       "The value sent as &quot;value&quot; holds U+FFFE" + control,
       "name=\"value\" value=\"Nightjar\""},
      {"a value sent twice", "add-report",
       "pass=3" + event + "&report=fine&report=Bang%1B%5B0m&submit=Add",
       "The value sent as &quot;report&quot; holds U+001B" + control,
       "name=\"report\" value=\"Bang[0m\""},
      {"a variable's name", "add-report", "pass=3" + event + "&re%08port=x&submit=Add",
       "A name sent in the request holds U+0008" + control, "name=\"report\" value=\"x\""},
      {"a report holding a surrogate", "add-report",
       "pass=3" + event + "&report=The+video%ED%A0%80&submit=Add",
       "The value sent as &quot;report&quot; holds the bytes ED A0 80, which are" + notUtf8,
       "name=\"report\" value=\"The video\""},
      {"a pseudonym holding a byte that starts nothing", "add-pseudonym",
       "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Os%FFprey&submit=Add",
       "The value sent as &quot;pseudonym&quot; holds the byte FF, which is" + notUtf8,
       "name=\"pseudonym\" value=\"Osprey\""},
      {"a headline cut inside a character", "edit-event",
       "update=true&event=" + formEncode(ref("Event", 2)) + "&headline=%5BP1%5D+w%C3" +
           "&time=" + formEncode("1-1-1970 0:00:02") + "&active=on&visible=on",
       "The value sent as &quot;headline&quot; holds the byte C3, which is" + notUtf8,
       "name=\"headline\" value=\"[P1] w\""},
  };
  const std::string before = everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Posted from the game's own form: the form comes back filled, with a new token.
    expectFormAgain(post(c.query, c.body), c.query, c.refusal,
                    "What you entered is below without those characters: check it and submit "
                    "it again.",
                    c.kept, before);
    // Posted without one: refused before anything else is read.
    CgiRequest bare(c.query, c.body, root);
    bare.withToken = false;
    const CgiAnswer refused = umpire(bare);
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.page,
              pageHead("Text Refused") + "<p>\n   " + c.refusal + "\n</p>\n" +
                  pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", ""));
    EXPECT_EQ(xmlProblems(refused.page), "");
    EXPECT_THAT(refused.headers, testing::Contains("Status: 400 Bad Request"));
    EXPECT_EQ(everything(), before);
  }
  const CgiAnswer query = umpire({"edit-event&x=%0C", "", root});
  EXPECT_NE(query.page.find("The value sent as &quot;x&quot; holds U+000C" + control),
            std::string::npos)
      << query.page;
  EXPECT_EQ(everything(), before);

  // The form that came back, sent again as it stands, acts.
  const CgiAnswer again = post("add-report", "pass=3" + event + "&report=Got%07+him&submit=Add");
  ASSERT_EQ(again.formTokens.size(), 1u);
  const CgiAnswer sent = post("add-report", "formtoken=" + again.formTokens[0] + "&pass=3" + event +
                                                "&report=Got+him&submit=Add");
  EXPECT_NE(sent.page.find("Report/Comment Successfully Added"), std::string::npos) << sent.page;
  EXPECT_EQ(sql("SELECT text FROM " + t("_reports")), "Got him\n");

  // Tab, line feed and carriage return stay allowed.
  const CgiAnswer a = post("add-report", "pass=3" + event + "&report=a%09b%0D%0Ac&submit=Add");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("Report/Comment Successfully Added"), std::string::npos) << a.page;
  EXPECT_EQ(sql("SELECT HEX(text) FROM " + t("_reports") + " WHERE rid = 2"), "6109620D0A63\n");
}

TEST_F(WebUnpublishableTextTest, FormOfAnOlderRowHoldingOneShowsItWithoutTheCharacter) {
  // Symptom: a pseudonym stored with U+0001 came back in its edit form with it, so
  // posting the form unchanged was refused and the row could not be mended.
  sql("UPDATE " + t("_pseudonyms") + " SET pseudonym = CONCAT('Night', CHAR(1), 'jar')");
  const CgiAnswer form =
      post("edit-pseudonym", "pass=2&pseudonym=" + formEncode(ref("Pseudonym", 1)));
  ASSERT_EQ(form.status, 0) << form.err;
  EXPECT_NE(form.page.find("<input type=\"text\" name=\"value\" value=\"Nightjar\"  />"),
            std::string::npos)
      << form.page;
  const CgiAnswer done =
      post("edit-pseudonym",
           "pass=3&pseudonym=" + formEncode(ref("Pseudonym", 1)) + "&value=Nightjar&submit=Edit");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.page.find("Pseudonym Updated"), std::string::npos) << done.page;
  EXPECT_EQ(sql("SELECT pseudonym FROM " + t("_pseudonyms")), "Nightjar\n");
}

TEST_F(WebUnpublishableTextTest, TextOverALimitComesBackInItsForm) {
  // A report over its size limit (66,006 bytes) got the "Input Refused" page, and
  // Back then lost what had been typed: text over a limit now gets the treatment
  // of text the pages cannot hold, the form back filled with what was posted.
  const std::string event = "&event=" + formEncode(ref("Event", 2));
  const std::string longReport(66006, 'r'), longName(101, 'N');
  const std::string longHeadline = std::string(78, 'h') + "[P1]";
  std::string placeholders;
  for (int i = 0; i < 2000; ++i) placeholders += "[P1]";
  const struct {
    const char* what;
    std::string query, body, refusal;
    std::string kept;  // the field of the form that comes back, holding what was typed
  } cases[] = {
      {"a report over its column", "add-report",
       "pass=3" + event + "&report=" + longReport + "&submit=Add",
       "Report text is too long: 66006 bytes, at most 65535.",
       "name=\"report\" value=\"" + longReport + "\""},
      {"a report over the pages' limit once filled", "add-report",
       "pass=3" + event + "&report=" + formEncode(placeholders) + "&submit=Add",
       // Each "[P1]" is Nightjar coloured "unknown": 40 bytes.
       "Report text is too long once its placeholders are filled as the pages fill them: 80000 "
       "bytes, at most 65535.",
       "name=\"report\" value=\"[P1][P1]"},
      {"a headline over its column", "edit-event",
       "update=true&event=" + formEncode(ref("Event", 2)) +
           "&headline=" + formEncode(longHeadline) + "&time=" + formEncode("1-1-1970 0:00:02") +
           "&active=on&visible=on",
       "Headline is too long: 82 characters, at most 80.",
       "name=\"headline\" value=\"" + longHeadline + "\""},
      // Found only when the pseudonym is written, at the request's commit.
      {"a pseudonym over its limit", "add-pseudonym",
       "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=" + longName + "&submit=Add",
       "Pseudonym is too long: 101 characters, at most 100.",
       "name=\"pseudonym\" value=\"" + longName + "\""},
  };
  const std::string before = everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectFormAgain(post(c.query, c.body), c.query, c.refusal,
                    "Nothing was changed. What you entered is below: shorten it and submit it "
                    "again.",
                    c.kept, before);
  }
  // Shortened, the form that came back acts.
  const CgiAnswer again = post("add-report", "pass=3" + event + "&report=" + longReport);
  ASSERT_EQ(again.formTokens.size(), 1u);
  const CgiAnswer sent =
      post("add-report", "formtoken=" + again.formTokens[0] + "&pass=3" + event +
                             "&report=" + longReport.substr(0, 65535) + "&submit=Add");
  EXPECT_NE(sent.page.find("Report/Comment Successfully Added"), std::string::npos) << sent.page;
  EXPECT_EQ(sql("SELECT LENGTH(text) FROM " + t("_reports")), "65535\n");
}

}  // namespace
}  // namespace oxmere
