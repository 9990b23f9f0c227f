// Requests of the real umpire.cgi that run at the same moment on the same records:
// each round starts its requests from separate threads released by one barrier, so
// the processes read and write the rows while the others do.
#include <barrier>
#include <thread>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "store/DatabaseBackend.h"
#include "support/PageSetFaults.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

const std::string kNow = "2-1-2026 12:00:00";

std::string ref(const std::string& cls, int id) {
  return "__::oxmere." + cls + "(" + std::to_string(id) + ")";
}
std::string para(const std::string& line) { return "<p>\n" + line + "\n</p>\n"; }

class ConcurrentRequestsTest : public UmpireTest {
 protected:
  static constexpr int kRounds = 30;

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    auto* alice = new Assassin();
    alice->setPlayer(Player::getByPid(2));
    for (int i = 0; i < kRounds; ++i) {
      auto* e = new Event();
      e->setHeadline("Round " + std::to_string(i));
      e->setEventTime(Tools::unFormatTime("1-1-2026 10:00:00"));
      e->setActive(true);
      e->setVisible(true);
    }
    DatabaseBackend::commitAll();
    ASSERT_EQ(alice->getId(), 1);
    root = cookieHeader(logIn(kRoot, kRootPassword));
    ASSERT_FALSE(root.empty());
  }

  CgiRequest request(const std::string& query, const std::string& body) {
    return {query, "nowtime=" + formEncode(kNow) + "&" + body, root};
  }
  // Runs the requests at once, each from its own thread, released together. The
  // log-in has already put "./CGI.so" beside the program.
  std::vector<CgiAnswer> together(const std::vector<CgiRequest>& requests) {
    std::barrier start(static_cast<std::ptrdiff_t>(requests.size()));
    std::vector<CgiAnswer> answers(requests.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < requests.size(); ++i) {
      threads.emplace_back([&, i] {
        const UmpireCall call = umpireCall(gameDir, requests[i]);
        start.arrive_and_wait();
        answers[i] =
            splitAnswer(testsupport::runProgram(call.argv, call.body, call.env, gameDir));
      });
    }
    for (std::thread& t : threads) t.join();
    return answers;
  }
  // The part of a page between the acting-time line and the foot.
  static std::string body(const CgiAnswer& a) {
    const std::string marker = "   <hr />\n";
    size_t from = a.page.find("<h2>Acting at time");
    from = a.page.find(marker, from) + marker.size();
    return a.page.substr(from, a.page.find("   <p class=\"center\">", from) - from);
  }

  std::string root;
};

TEST_F(ConcurrentRequestsTest, TabsPostingOnePlayerOrPseudonymAtOnceStoreOne) {
  // Symptom: add-player posted from several tabs at once (or Back and Add while the
  // first post still ran) found the address free in each and stored a player each.
  const struct {
    std::string query, body, done, refused, rows;
  } rounds[] = {
      {"add-player", "name=Dup&email=dup%40example.org&college=Larkspur&submit=Add",
       "New player added successfully.",
       "is already the address of player #3, Dup; two players cannot share an address.",
       "SELECT COUNT(*) FROM " + t("_players") + " WHERE email = 'dup@example.org'"},
      {"add-pseudonym",
       "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Echo&submit=Add",
       "Pseudonym Added.", "already has the pseudonym &quot;Echo&quot;",
       "SELECT COUNT(*) FROM " + t("_pseudonyms") + " WHERE pseudonym = 'Echo'"},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.query);
    // Each request's inserts wait a moment, so that all have checked before one writes.
    CgiRequest post = request(round.query, round.body);
    post.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_PAUSE", "INSERT"}});
    int done = 0;
    for (const CgiAnswer& a : together(std::vector<CgiRequest>(8, post))) {
      if (a.page.find(round.done) != std::string::npos) {
        ++done;
        continue;
      }
      // Refused where the command decides, or else by the commit's own check.
      EXPECT_NE(a.page.find(round.refused), std::string::npos) << a.page;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(sql(round.rows), "1\n");
  }
}

TEST_F(ConcurrentRequestsTest, EventEditedWhileAReportIsAddedKeepsTheEdit) {
  // An event the umpire hid, renamed or re-timed reverted when a report was added
  // to it at the same moment: both pages said success, yet the event was visible
  // again with its old headline.
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    const int eid = i + 1;
    const std::string event = "event=" + formEncode(ref("Event", eid));
    const std::string headline = "Renamed " + std::to_string(i);
    const std::vector<CgiAnswer> answers = together(
        {request("edit-event", "update=true&" + event + "&headline=" + formEncode(headline) +
                                   "&time=" + formEncode("1-1-2026 11:30:00") + "&active=on"),
         request("add-report", "pass=3&" + event + "&report=Seen")});
    for (const CgiAnswer& a : answers) ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(body(answers[0]), para("   Event updated."));
    EXPECT_EQ(body(answers[1]),
              "<h3>Add Report</h3>\n" + para("  Report/Comment Successfully Added"));
    EXPECT_EQ(
        sql("SELECT headline, time, active, visible FROM " + t("_events") +
            " WHERE eid = " + std::to_string(eid)),
        headline + "\t" + std::to_string(Tools::unFormatTime("1-1-2026 11:30:00")) + "\t1\t0\n");
    EXPECT_EQ(sql("SELECT text FROM " + t("_reports") + " WHERE event = " + std::to_string(eid)),
              "Seen\n");
  }
}

TEST_F(ConcurrentRequestsTest, SameAssassinAddedTwiceAtOnceGivesTheLoserTheClearLine) {
  // Two clients adding the same assassin to an event at once: the loser sometimes
  // got a raw database error page ("Duplicate entry") instead of the clear line.
  const std::string added =
      "<h3>Add Participant to Event</h3>\n" + para("  Participant Successfully Added");
  const std::string refused = para(
      "   Alice Arden (associated assassin #1) is already "
      "participant 1 of this event. Nothing was changed.");
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    const int eid = i + 1;
    const CgiRequest add = request(
        "add-participant", "pass=3&event=" + formEncode(ref("Event", eid)) +
                               "&assassin=" + formEncode(ref("Assassin", 1)) + "&nopseud=on");
    const std::vector<CgiAnswer> answers = together({add, add});
    for (const CgiAnswer& a : answers) ASSERT_EQ(a.status, 0) << a.err << a.page;
    std::vector<std::string> pages = {body(answers[0]), body(answers[1])};
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{added, refused}));
    EXPECT_EQ(sql("SELECT aid, psid, pindex FROM " + t("_eventparticipants") +
                  " WHERE eid = " + std::to_string(eid)),
              "1\t0\t1\n");
  }
}

}  // namespace
}  // namespace oxmere
