// Text holding a character XML forbids (a C0 control other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) or bytes that are not UTF-8 at the console:
// refused where it is typed, and left out of the pages when an older row already
// holds it.
#include <gtest/gtest.h>

#include <fstream>

#include "console/VantrelTest.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

using testsupport::readFile;

const std::string kCannotHold =
    ", a character the published pages cannot hold (of the control characters only tab, line "
    "feed and carriage return may be used).\n";

const std::string kNotUtf8 =
    " not UTF-8 text (the published pages hold only UTF-8, and no encoded UTF-16 "
    "surrogate).\n";

class UnpublishableTextTest : public testsupport::PublishingGame<VantrelTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.pagesFolder = false, .newsDates = {"8-1-2027 0:00:00"}};
  }
  // Every row a dialogue here could write, to show that nothing was.
  std::string rows() {
    return sql("SELECT (SELECT COUNT(*) FROM " + t("_players") + "), (SELECT COUNT(*) FROM " +
               t("_assassins") + "), (SELECT COUNT(*) FROM " + t("_pseudonyms") +
               "), (SELECT COUNT(*) FROM " + t("_events") + "), (SELECT COUNT(*) FROM " +
               t("_reports") + "), (SELECT COUNT(*) FROM " + t("_statechanges") + ")");
  }
};

TEST_F(UnpublishableTextTest, RowsHoldingControlCharactersStillPublishWithoutThem) {
  // Symptom: a pseudonym holding U+0001 or a report holding U+0007 made xsltproc
  // exit with status 6, generate-pages failed and the old pages stayed.
  addAssassin("Ann", "Fox");
  addAssassin("Bob", "");
  // Ann as Fox kills Bob, and reports on it from standard input.
  const std::string input =
      "1\n2\n0\n"                   // the assassins
      "1\n0\n"                      // Ann as Fox, Bob under his own name
      "20-2-2027 10:30:00\n\n\n\n"  // time, default headline, active, visible
      "2\n1\n0\n"                   // Bob killed by Ann
      "y\n"                         // correct
      "1\n1\n"                      // the report by Ann as Fox
      "Got him\n";                  // its text; the end of input adds it
  const auto made = vantrel({"add-event-with-report"}, input);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ASSERT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports")), "1\n");

  // Rows stored before such text was refused: the programs' own rows, with only
  // their texts changed.
  const struct {
    const char* what;
    std::string change;
    std::string page, shown;
  } cases[] = {
      {"pseudonym with U+0001",
       "UPDATE " + t("_pseudonyms") + " SET pseudonym = CONCAT('Fo', CHAR(1), 'x')", "players.xml",
       "<td>Fox</td>"},
      // MariaDB stores an encoded surrogate; xsltproc refused it.
      {"report with U+0007 and a surrogate",
       "UPDATE " + t("_reports") + " SET text = CONCAT('Got', CHAR(7), x'EDA080', ' him')",
       "news01.xml", "<text>Got him</text>"},
      {"headline with U+FFFF",
       "UPDATE " + t("_events") + " SET headline = CONCAT('[P1] got [P2]', _utf8mb4 x'EFBFBF')" +
           " WHERE headline = '[P1] killed [P2]'",
       "news01.xml", ">Fox</colour> got <colour"},
      {"player's name with U+001F",
       "UPDATE " + t("_players") + " SET name = CONCAT('Bo', CHAR(31), 'b') WHERE name = 'Bob'",
       "news01.xml", ">Bob</colour>"},
  };
  for (const auto& c : cases) sql(c.change);

  const auto r = vantrel({"generate-pages"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = readFile(gameDir + "/" + c.page);
    EXPECT_NE(xml.find(c.shown), std::string::npos) << xml;
  }
  for (const char* base : {"news00", "news01", "updates", "headlines", "players"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/" + base + ".xml"), "");
    EXPECT_NE(readFile(gameDir + "/" + base + ".html").find("<html"), std::string::npos);
  }
  EXPECT_NE(readFile(gameDir + "/news01.html").find("Got him"), std::string::npos);
}

TEST_F(UnpublishableTextTest, TypedTextHoldingControlCharactersIsRefused) {
  // Symptom: the console took a pseudonym holding U+0001 or a report holding U+0007
  // without a word, and the next generate-pages failed.
  addAssassin("Ann", "Fox");
  const int eid = addEventRow("Something");
  sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, " +
      std::to_string(eid) + ", 1, 1)");
  const std::string report = gameDir + "/report.txt";
  std::ofstream(report, std::ios::binary) << "Vertical\x0Btab";

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input, lastLine;
  } cases[] = {
      {"a player's name",
       {"add-player"},
       "Ann\x01 B\n",
       "Real Name: (): The answer to \"Real Name:\" holds U+0001" + kCannotHold},
      {"a pseudonym",
       {"add-pseudonym"},
       "1\nFo\xEF\xBF\xBEx\ny\n",
       "Enter Pseudonym: (): The answer to \"Enter Pseudonym:\" holds U+FFFE" + kCannotHold},
      {"a headline",
       {"edit-event"},
       "1\n\nBang\x1B[0m\n",
       "Headline: (Something): The answer to \"Headline:\" holds U+001B" + kCannotHold},
      {"a report from standard input",
       {"add-report"},
       "1\n1\n1\nGot\x07 him\n",
       "Enter Report Text (end with ^D):\nThe report text holds U+0007" + kCannotHold},
      {"a report from a file",
       {"add-report", "-r", report},
       "1\n1\n1\n",
       "Vertical\x0Btab\nThe report text holds U+000B" + kCannotHold},
      {"a report holding a surrogate",
       {"add-report"},
       "1\n1\n1\nThe video \xED\xA0\x80\n",
       "Enter Report Text (end with ^D):\nThe report text holds the bytes ED A0 80, which are" +
           kNotUtf8},
      {"a pseudonym holding a byte that is not UTF-8",
       {"add-pseudonym"},
       "1\nFo\xFFx\ny\n",
       "Enter Pseudonym: (): The answer to \"Enter Pseudonym:\" holds the byte FF, which is" +
           kNotUtf8},
  };
  const std::string before = rows();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = vantrel(c.args, c.input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_GE(r.out.size(), c.lastLine.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.lastLine.size()), c.lastLine);
    EXPECT_EQ(rows(), before);
  }
  EXPECT_EQ(sql("SELECT headline FROM " + t("_events") + " WHERE eid = " + std::to_string(eid)),
            "Something\n");

  // Tab and carriage return stay allowed (a line's last carriage return is its end).
  const auto r = vantrel({"add-pseudonym"}, "1\nF\to\rx\ny\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(sql("SELECT HEX(pseudonym) FROM " + t("_pseudonyms") + " WHERE psid = 2"),
            "46096F0D78\n");
}

}  // namespace
}  // namespace oxmere
