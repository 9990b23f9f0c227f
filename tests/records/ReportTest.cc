/*
 * Tests how Report records are stored and read back, using a game database fixture. SetUp stores
 * assassin 1 (Ann), events 1 and 2 with a modified stamp of 5, and report 1, which ties event 1 to
 * assassin 1 and pseudonym 1. Each test loads or builds records, calls commitRecords to write
 * them, then reads the table back through rows(). rows() joins the columns with "|" and the rows
 * with ";", and prints NULL for empty columns. TearDown clears the test clock, since some tests
 * install a fixed one.
 */
#include "records/Report.h"

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "exceptions/AssassinSQLException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class ReportTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // When the base fixture has skipped the test, return before any table is touched.
    if (IsSkipped()) return;
    storeAssassinRows({{"Ann", "Viper"}});
    sql("INSERT INTO " + T("_events") +
        " (eid, headline, time, modified, active, visible) VALUES "
        "(1, '[P1] struck', 100, 5, 1, 1), (2, 'other', 200, 5, 1, 1)");
    sql("INSERT INTO " + T("_reports") +
        " (rid, event, assassin, pseudonym, text) VALUES "
        "(1, 1, 1, 1, 'I did it')");
  }
  // Clears the clock hook so a fixed time set by one test does not carry into the next.
  void TearDown() override { Clock::setForTesting(nullptr); }
  // Reads report 1's four columns. The second argument to rows is the column count, matching the
  // aliases c1 to c4.
  std::string reportRow() {
    return rows("SELECT event AS c1, assassin AS c2, pseudonym AS c3, text AS c4 FROM " +
                    T("_reports") + " WHERE rid = 1",
                4);
  }
};

TEST_F(ReportTest, AuthorAndPseudonymSetToNoneAreStoredAsNull) {
  // Symptom: clearing a report's author or pseudonym reported success but the row
  // kept the old values.
  Report* r = Report::getByRid(1);
  r->setAssassin(nullptr);
  r->setPseudonym(nullptr);
  commitRecords();
  // The event and text columns keep their values, and only the two cleared columns become NULL.
  EXPECT_EQ(reportRow(), "1|NULL|NULL|I did it");
  // With no author, the printable form starts with "Comment on" instead of "Report by <name> on".
  EXPECT_EQ(r->getPrintable(), "Comment on [P1] struck");
}

TEST_F(ReportTest, ChangesStampTheEventTheReportLeaves) {
  // A fixed time of 4242 lets the test check the exact stamp written to an event.
  Clock::setForTesting([] { return int64_t{4242}; });
  Report* r = Report::getByRid(1);
  EXPECT_EQ(r->getPrintable(), "Report by Ann on [P1] struck");
  r->setEvent(Event::getByID(2));
  commitRecords();
  // Moving the report stamps event 1, the event it left, with 4242. Event 2 still shows its seeded
  // 5.
  EXPECT_EQ(rows("SELECT eid AS c1, modified AS c2 FROM " + T("_events") + " ORDER BY eid", 2),
            "1|4242;2|5");
  Clock::setForTesting([] { return int64_t{9000}; });
  r->setEvent(nullptr);  // stamps event 2, then the write deletes the row
  commitRecords();
  // Writing a report that has no event deletes its row and resets its rid to 0. Event 2 still gets
  // the 9000 stamp.
  EXPECT_EQ(r->getRid(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) AS c1 FROM " + T("_reports"), 1), "0");
  EXPECT_EQ(rows("SELECT modified AS c1 FROM " + T("_events") + " WHERE eid = 2", 1), "9000");
}

// The assassin and pseudonym are new too, so they have no ids until this same commit. The report
// row can only hold their ids if they are written before it.
TEST_F(ReportTest, NewReportStoresAuthorAndPseudonymWrittenFirst) {
  Player* p = Player::getByPid(1);
  Assassin* a = new Assassin();
  p->addAssassin(a);
  Pseudonym* ps = new Pseudonym();
  ps->setValue("Fresh");
  ps->setAssassin(a);
  Report* r = new Report();
  r->setText("it's done");
  r->setAssassin(a);
  r->setPseudonym(ps);
  // The report is attached through event 1, which is why its stored event column reads 1.
  Event::getByID(1)->addReport(r);
  commitRecords();
  ASSERT_NE(r->getRid(), 0);
  EXPECT_EQ(
      rows("SELECT event AS c1, assassin AS c2, pseudonym AS c3, text AS c4 FROM " + T("_reports") +
               " WHERE rid = " + std::to_string(r->getRid()),
           4),
      "1|" + std::to_string(a->getAid()) + "|" + std::to_string(ps->getPsid()) + "|it's done");
  // After the commit, the new rid looks up the same cached object rather than a second copy.
  EXPECT_EQ(Report::getByRid(r->getRid()), r);
}

// getByRid(99) returns a stub without reading anything. The first getter reads the missing row and
// throws. Later getters return empty values and do not read again.
TEST_F(ReportTest, MissingRowIsReadOnce) {
  Report* r = Report::getByRid(99);
  EXPECT_THROW(r->getText(), AssassinSQLException);
  EXPECT_EQ(r->getText(), "");
  EXPECT_EQ(r->getEvent(), nullptr);
}

}  // namespace
}  // namespace oxmere
