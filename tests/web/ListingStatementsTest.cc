// The pages that list players, events, assassins, reports and pseudonyms, and the
// password commands that go through every player, run through the real
// umpire.cgi: the statements each sends to the server, counted by the server
// itself for a database user that only the program uses, must not grow with the
// game.
#include <unistd.h>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/PseudonymGain.h"
#include "store/DatabaseBackend.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

const std::string kNow = "2-1-2026 12:00:00";

// SQL as the server's root user, over its socket; nullopt when that is refused.
std::optional<std::string> asServerRoot(const std::string& statement) {
  const auto db = testsupport::testDatabase();
  if (!db || db->socket.empty()) return std::nullopt;
  const testsupport::ProgramResult r =
      testsupport::runProgram({"mariadb", "--no-defaults", "--protocol=socket",
                               "--socket=" + db->socket, "-uroot", "-N", "-B", "-e", statement});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// The program connects as a user of its own, so that the server's per-user counts
// (userstat) are the program's statements alone while other tests run beside it.
const std::string kCounted = "listing_" + std::to_string(::getpid());
const std::string kCountedPassword = "counted-pw";

class ListingStatementsTest : public UmpireTest {
 protected:
  static void SetUpTestSuite() {
    const auto db = testsupport::testDatabase();
    if (!db) return;
    ready = asServerRoot("SET GLOBAL userstat = 1; CREATE OR REPLACE USER '" + kCounted + "'@'" +
                         db->host + "' IDENTIFIED BY '" + kCountedPassword +
                         "'; GRANT ALL PRIVILEGES ON `" + db->database + "`.* TO '" + kCounted +
                         "'@'" + db->host + "';")
                .has_value();
  }
  static void TearDownTestSuite() {
    const auto db = testsupport::testDatabase();
    if (ready && db) asServerRoot("DROP USER IF EXISTS '" + kCounted + "'@'" + db->host + "'");
  }

  std::map<std::string, std::string> vanillaProperties() override {
    return {{"dbuser", kCounted}, {"dbpass", kCountedPassword}};
  }
  std::string extraConfigXml() override {
    return "<plugin name=\"pw\" class=\"oxmere.peach.Peach\"></plugin>";
  }

  void SetUp() override {
    if (testsupport::testDatabase() && !ready)
      GTEST_SKIP() << "the server's root user is not reachable, so statements cannot be counted";
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    alice = new Assassin();
    alice->setPlayer(Player::getByPid(2));
    root = cookieHeader(logIn(kRoot, kRootPassword));
    player = cookieHeader(logIn(kPlayer, kPlayerPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(player.empty());
  }

  // `count` more players, each with an assassin that gains a pseudonym, meets
  // Alice's assassin (or the one before; without `withAlice`, always the one
  // before) in an event, and reports on it; made as the commands make them.
  void grow(int count, bool withAlice = true) {
    for (int i = 0; i < count; ++i, ++made) {
      const std::string n = std::to_string(made);
      auto* p = new Player();
      p->setName("Player " + n);
      p->setEmail("p" + n + "@example.org");
      p->setCollege("Kings");
      p->setAddress("Room " + n);
      p->setWaterStatus("Full Water");
      p->setNotes("");
      // Issuing passwords then writes nothing: what it reads is what is counted.
      p->setPassword("pw-" + n);
      auto* a = new Assassin();
      a->setPlayer(p);
      auto* pseudonym = new Pseudonym();
      pseudonym->setValue("Shade " + n);
      auto* carrier = new Event();
      carrier->setEventTime(Tools::unFormatTime("1-1-2026 9:00:00"));
      carrier->setActive(true);
      carrier->addStateChange(new PseudonymGain(a, pseudonym));
      auto* meets = new Event();
      meets->setHeadline("[P1] meets [N2]");
      meets->setEventTime(Tools::unFormatTime("1-1-2026 10:00:00") + made * 1000);
      meets->setActive(true);
      meets->setVisible(true);
      meets->setParticipant(1, a, pseudonym);
      meets->setParticipant(2, withAlice && made % 2 == 0 ? alice : previous, nullptr);
      auto* r = new Report();
      r->setAssassin(a);
      r->setPseudonym(pseudonym);
      r->setText("Report " + n);
      meets->addReport(r);
      previous = a;
    }
    DatabaseBackend::commitAll();
  }

  long statements() { return counted("SELECT_COMMANDS + UPDATE_COMMANDS + OTHER_COMMANDS"); }
  // Rows the server sent the program: what it read of the game.
  long rowsSent() { return counted("ROWS_SENT"); }
  long bytesSent() { return counted("BYTES_SENT"); }
  // Rows of one of the game's tables (this process's own statement, sent between
  // the program's).
  long rowsIn(const std::string& suffix, const std::string& where = "") {
    ResultSet rs = DatabaseBackend::query("SELECT COUNT(*) FROM " + t(suffix) + where);
    return rs.next() ? rs.getLong(1) : -1;
  }
  long counted(const std::string& columns) {
    const std::optional<std::string> out =
        asServerRoot("SELECT " + columns + " FROM information_schema.USER_STATISTICS WHERE USER = '" +
                     kCounted + "'");
    return out && !out->empty() ? std::stol(*out) : 0;
  }

  struct Counted {
    long statements;
    size_t bytes;
  };
  Counted request(const std::string& cookie, const std::string& query,
                  const std::string& posted = "") {
    const long before = statements();
    const CgiAnswer a = umpire({query, "nowtime=" + formEncode(kNow) + posted, cookie});
    const long after = statements();
    EXPECT_EQ(a.status, 0) << query << a.err;
    EXPECT_EQ(a.page.find("rror"), std::string::npos) << query << a.page;
    return {after - before, a.page.size()};
  }

  static inline bool ready = false;
  Assassin* alice = nullptr;
  Assassin* previous = nullptr;
  int made = 0;
  std::string root;
  std::string player;
};

// Symptom: every page that lists events, assassins or reports sent one or more
// queries per record listed (144,467 statements for edit-event at 10,000 players);
// set-password's player picker and issue-passwords read each player with a
// statement of its own (10,004 at 10,000 players).
TEST_F(ListingStatementsTest, AListingPageSendsNoMoreStatementsInALargerGame) {
  struct Page {
    std::string query;
    bool asRoot;
    std::string posted = "";
    bool lists = true;  // shows one entry per record
  };
  const std::vector<Page> pages = {
      {"add-assassin", true},       {"set-password", true},
      {"issue-passwords", true, "&submit=Issue+Passwords", false},
      {"add-event", true},          {"add-event", false},
      {"add-event-with-report", true},
      {"edit-event", true},         {"edit-event", false},
      {"add-participant", true},    {"add-participant", false},
      {"change-participant-pseudonym", true},
      {"change-participant-pseudonym", false},
      {"add-report", true},         {"add-report", false},
      {"edit-report", true},        {"edit-report", false},
      {"edit-assassin", true},      {"add-pseudonym", true},
      {"add-pseudonym", false},     {"edit-pseudonym", true},
      {"edit-pseudonym", false},
  };
  grow(4);
  std::vector<Counted> small;
  for (const Page& page : pages)
    small.push_back(request(page.asRoot ? root : player, page.query, page.posted));
  grow(40);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].query + (pages[i].asRoot ? " as the umpire" : " as a player"));
    const Counted large = request(pages[i].asRoot ? root : player, pages[i].query, pages[i].posted);
    // The umpire's pages list the new records (a player's, only their own).
    if (pages[i].asRoot && pages[i].lists) {
      EXPECT_GT(large.bytes, small[i].bytes);
    }
    EXPECT_EQ(large.statements, small[i].statements);
    EXPECT_LE(large.statements, 30);
  }
}

TEST_F(ListingStatementsTest, AddParticipantReadsEachRowOnceAndOfAPlayerOnlyTheName) {
  // Symptom: the umpire's add-participant read every assassin twice, and every
  // player's whole row (address, notes, password) where the page shows the name.
  grow(12);
  const long expected = 1 /* the log-in's row */ + rowsIn("_players") + rowsIn("_assassins") +
                        rowsIn("_events", " WHERE headline != ''") +
                        rowsIn("_eventparticipants") + rowsIn("_pseudonyms");
  long before = rowsSent();
  const long bytesBefore = bytesSent();
  request(root, "add-participant");
  EXPECT_EQ(rowsSent() - before, expected);
  const long bytes = bytesSent() - bytesBefore;
  // Every player's address and notes grown by 2,000 bytes: none of it is sent.
  DatabaseBackend::execute("UPDATE " + t("_players") +
                           " SET address = REPEAT('a', 2000), notes = REPEAT('n', 2000)");
  const long grownBefore = bytesSent();
  request(root, "add-participant");
  EXPECT_LT(bytesSent() - grownBefore - bytes, 2000);
}

TEST_F(ListingStatementsTest, APlayersPickersReadOnlyTheirOwnRecords) {
  // A player's edit-event read every event of the game to keep their own (1.16 s
  // for a 6 KB page at 10,000 players); their other pickers did the same.
  grow(4);
  const std::vector<std::string> pages = {"edit-event", "change-participant-pseudonym",
                                          "add-report", "edit-report"};
  std::vector<long> small;
  std::vector<std::string> shown;
  for (const std::string& page : pages) {
    const long before = rowsSent();
    const CgiAnswer a = umpire({page, "nowtime=" + formEncode(kNow), player});
    small.push_back(rowsSent() - before);
    shown.push_back(a.page);
  }
  // Events Alice takes no part in, with their players, pseudonyms and reports.
  grow(40, false);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i]);
    const long before = rowsSent();
    const CgiAnswer a = umpire({pages[i], "nowtime=" + formEncode(kNow), player});
    EXPECT_EQ(rowsSent() - before, small[i]);
    EXPECT_EQ(a.page, shown[i]);
  }
  // Alice's own events are the ones offered (2 of the first 4), each naming the
  // other player's assassin by number alone.
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = shown[0].find(text); at != std::string::npos; at = shown[0].find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(" meets "), 2u) << shown[0];
  EXPECT_EQ(count("] assassin #"), 2u) << shown[0];
  EXPECT_EQ(count(" meets Alice Arden<"), 2u) << shown[0];
  EXPECT_EQ(shown[0].find("Shade"), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace oxmere
