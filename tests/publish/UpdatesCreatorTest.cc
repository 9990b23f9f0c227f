/*
 * Checks the summary pages the news run writes beside the week pages: updates.xml lists events by
 * the day and order of their last change, newest first, and headlines.xml lists them by event
 * time. Each test pins the wall clock with modifiedAt, so every event created or changed
 * afterwards carries that stamp. It then commits, releases the clock, runs StateBuilder::doNews
 * and reads the written files back through page(). The last test checks that each entry shows the
 * states as they stood right after its own event.
 */
#include "publish/UpdatesCreator.h"

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "publish/HeadlinesCreator.h"
#include "state/StateBuilder.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

class SummaryPagesTest : public testsupport::PageGame {
 protected:
  // Unpins the clock after each test, so a stamp pinned by modifiedAt never reaches the next test.
  void TearDown() override { Clock::setForTesting({}); }
  // Every change to an event stamps it with the wall clock; pin it.
  void modifiedAt(int64_t time) {
    // The lambda copies time, so every later change gets exactly this stamp until the clock is
    // pinned again or released.
    Clock::setForTesting([time] { return time; });
  }
};

TEST_F(SummaryPagesTest, UpdatesNewestFirstAndHeadlinesByEventTime) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  // Dated last week, edited today; and dated later, edited earlier.
  modifiedAt(at("10-1-2004 12:00:00"));
  // Traced: this kill is dated 3 January and stamped 10 January, the event below dated and stamped
  // 9 January; updates groups them under 10 and 9 January, headlines under 3 and 9 January.
  Event* old = kill(at("3-1-2004 10:30:00"), ann, bob);
  modifiedAt(at("9-1-2004 8:00:00"));
  Event* late = newEvent(at("9-1-2004 7:45:00"), "[p1] hid");
  late->setParticipant(1, ann, nullptr);
  commit();
  // Released before the news run, so only the committed events carry the pinned stamps.
  Clock::setForTesting({});
  // at() reads day-month-year, as '3 Jan' for 3-1-2004 shows, so this run's time lies after both
  // events.
  StateBuilder(&plugins).doNews(at("1-2-2004 0:00:00"));

  std::string kill =
      "<colour type=\"alive3\">Ann</colour> killed <colour type=\"dead2\">Bob</colour>";
  // Each summary points at the umpire's edit address and at the week page that holds the event:
  // the 3 January kill on news00, the 9 January event on news01.
  std::string ref = "      <reference cgipage='http://localhost/umpire.cgi?edit-event' page='";
  std::string oldRef = ref + "news00.html' event='" + std::to_string(old->getEid()) + "'/>\n";
  std::string lateRef = ref + "news01.html' event='" + std::to_string(late->getEid()) + "'/>\n";
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >\n"
      "<webpage>\n";
  std::string newsLinks =
      "  <links>\n"
      "   <a href=\"news00.html\">News 00</a>\n"
      "   <a href=\"news01.html\">News 01</a>\n";
  // Here the time carries the event's date ('3 Jan, 10:30 AM') because the day line above it is
  // the change day; on headlines the day line is the event's own day and the time stands alone.
  EXPECT_EQ(page("updates.xml"), head +
                                     "  <title>Updates</title>\n"
                                     "  <events>\n"
                                     "    <day>New on Saturday, 10 January</day>\n"
                                     "    <event-summary>\n"
                                     "      <time>3 Jan, 10:30 AM</time>\n" +
                                     oldRef + "      <headline>" + kill +
                                     "</headline>\n"
                                     "    </event-summary>\n"
                                     "    <day>New on Friday, 9 January</day>\n"
                                     "    <event-summary>\n"
                                     "      <time>9 Jan, 07:45 AM</time>\n" +
                                     lateRef +
                                     "      <headline>Ann hid</headline>\n"
                                     "    </event-summary>\n"
                                     "  </events>\n" +
                                     newsLinks +
                                     "    <a href=\"headlines.html\">Headlines</a>\n"
                                     "  </links>\n"
                                     "</webpage>\n");
  EXPECT_EQ(page("headlines.xml"), head +
                                       "  <title>Headlines</title>\n"
                                       "  <events>\n"
                                       "    <day>Saturday, 3 January</day>\n"
                                       "    <event-summary>\n"
                                       "      <time>10:30 AM</time>\n" +
                                       oldRef + "      <headline>" + kill +
                                       "</headline>\n"
                                       "    </event-summary>\n"
                                       "    <day>Friday, 9 January</day>\n"
                                       "    <event-summary>\n"
                                       "      <time>07:45 AM</time>\n" +
                                       lateRef +
                                       "      <headline>Ann hid</headline>\n"
                                       "    </event-summary>\n"
                                       "  </events>\n" +
                                       newsLinks +
                                       "    <a href=\"updates.html\">Updates</a>\n"
                                       "  </links>\n"
                                       "</webpage>\n");
  // Both sheets render both summary pages, and each HTML file must still hold the later event's
  // headline.
  for (const char* file :
       {"updates.html", "updates-admin.html", "headlines.html", "headlines-admin.html"}) {
    SCOPED_TRACE(file);
    EXPECT_NE(page(file).find("Ann hid"), std::string::npos);
  }
}

// Symptom: of two events changed in the same millisecond only one reached the
// updates page.
TEST_F(SummaryPagesTest, EventsChangedAtTheSameMomentAreBothOnTheUpdatesPage) {
  Assassin* ann = newAssassin("Ann");
  modifiedAt(at("10-1-2004 12:00:00"));
  Event* a = newEvent(at("3-1-2004 10:00:00"), "one");
  Event* b = newEvent(at("4-1-2004 10:00:00"), "two");
  a->setParticipant(1, ann, nullptr);
  b->setParticipant(1, ann, nullptr);
  commit();
  Clock::setForTesting({});
  // Guards the premise: the two entries have equal change times.
  ASSERT_EQ(a->getModifiedTime(), b->getModifiedTime());
  StateBuilder(&plugins).doNews(at("1-2-2004 0:00:00"));
  std::string xml = page("updates.xml");
  EXPECT_NE(xml.find("<headline>one</headline>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<headline>two</headline>"), std::string::npos) << xml;
  // One day line for both.
  EXPECT_EQ(xml.find("<day>", xml.find("<day>") + 1), std::string::npos);
}

// The pages take each event when the news run reaches it, from the run's own
// states: a later kill must not reach an earlier event's entry, on the updates
// page (sorted at the end, newest change first) no more than on the others.
TEST_F(SummaryPagesTest, EachEntryShowsTheStatesJustAfterItsEvent) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  modifiedAt(at("10-1-2004 12:00:00"));
  Event* seen = newEvent(at("3-1-2004 10:00:00"), "[P1] seen");
  seen->setParticipant(1, ann, nullptr);
  report(seen, ann, "[P1] here");
  modifiedAt(at("9-1-2004 12:00:00"));
  kill(at("4-1-2004 10:00:00"), bob, ann, "[P2] killed");
  commit();
  Clock::setForTesting({});
  StateBuilder(&plugins).doNews(at("1-2-2004 0:00:00"));
  // The class suffix is Ann's colour variant plus one, the same number for the alive and the dead
  // class.
  const std::string alive = "alive" + std::to_string(PageCreator::colourVariant("Ann", 3) + 1);
  const std::string dead = "dead" + std::to_string(PageCreator::colourVariant("Ann", 3) + 1);
  // The kill is stamped before the seen event yet dated after it; each page must show Ann alive on
  // the seen entry and dead on the kill, including updates.xml, where the seen entry comes first.
  for (const char* file : {"news00.xml", "headlines.xml", "updates.xml"}) {
    SCOPED_TRACE(file);
    std::string xml = page(file);
    EXPECT_NE(xml.find("<headline><colour type=\"" + alive + "\">Ann</colour> seen</headline>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<headline><colour type=\"" + dead + "\">Ann</colour> killed</headline>"),
              std::string::npos)
        << xml;
  }
  // The report under the seen event on the week page keeps Ann's alive colour too.
  EXPECT_NE(page("news00.xml").find("<report colour=\"" + alive + "\">"), std::string::npos);
}

}  // namespace
}  // namespace oxmere
