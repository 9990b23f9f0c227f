// Requests an ordinary player can make by hand against the real umpire.cgi, each
// compared with all seven tables before and after: what the player may not do
// writes nothing, and what they may (with pseudonyms made the way the programs
// make them) goes through. Every record is made by the programs' own commands.
#include <filesystem>
#include <regex>

#include "support/PageAddresses.h"
#include "support/PageGame.h"
#include "web/FormFields.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

std::string ref(const std::string& cls, int id) {
  return formEncode("__::oxmere." + cls + "(" + std::to_string(id) + ")");
}

// Alice (the player) has assassin 1, Bob 2, Carol 3; their pseudonyms come from
// add-pseudonym: Owl (1, Alice's), Crow (2, Bob's), Wren (3, Carol's). Events,
// all made by the umpire's add-event except "own": 1-6 carriers (of the
// activations and the gains), 7 "kill" (Alice and Bob, Bob killed Alice), 8
// "hidden" (Alice and Bob, active and invisible), 9 "own" (Alice, Bob and Carol),
// made by Alice through add-event with its signature.
class HostileRequestsTest : public testsupport::PublishingGame<UmpireTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.newsDates = {}, .listPages = {}};
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(gameDir + "/pages");
    addPlayerRow("Bob Brand", "bob@example.org", "bobpw");
    addPlayerRow("Carol Cole", "carol@example.org", "carolpw");
    root = cookieHeader(logIn(kRoot, kRootPassword));
    player = cookieHeader(logIn(kPlayer, kPlayerPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(player.empty());
    // Players 2 to 4 are Alice, Bob and Carol (1 is the umpire).
    for (int pid : {2, 3, 4})
      made(root, "add-assassin", "pass=2&active=on&submit=Add&player=" + ref("Player", pid));
    int aid = 1;
    for (const char* name : {"Owl", "Crow", "Wren"})
      made(root, "add-pseudonym",
           "submit=Add&pseudonym=" + std::string(name) + "&assassin=" + ref("Assassin", aid++));
    made(root, "add-event",
         "pass=3&assassin0=" + ref("Assassin", 1) + "&assassin1=" + ref("Assassin", 2) +
             "&event-time=" + formEncode("1-6-2026 10:00:00") +
             "&headline=kill&active=on&visible=on");
    made(root, "add-event",
         "pass=4&submit=Add+Death&event=" + ref("Event", 7) + "&victim=" + ref("Assassin", 1) +
             "&killer=" + ref("Assassin", 2));
    made(root, "add-event",
         "pass=3&assassin0=" + ref("Assassin", 1) + "&assassin1=" + ref("Assassin", 2) +
             "&event-time=" + formEncode("1-6-2026 11:00:00") + "&headline=hidden&active=on");
    const CgiAnswer own =
        made(player, "add-event",
             "pass=3&assassin0=" + ref("Assassin", 1) + "&pseudonym0=" + ref("Pseudonym", 1) +
                 "&assassin1=" + ref("Assassin", 2) + "&assassin2=" + ref("Assassin", 3) +
                 "&event-time=" + formEncode("1-6-2026 12:00:00") +
                 "&headline=own&active=on&visible=on");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(own.page, m, std::regex("name=\"eventsig\" value=\"([0-9a-f.]+)\"")))
        << own.page;
    ownSignature = m[1];
    ASSERT_EQ(sql("SELECT eid, headline, active, visible FROM " + t("_events") +
                  " WHERE headline <> '' ORDER BY eid"),
              "7\tkill\t1\t1\n8\thidden\t1\t0\n9\town\t1\t1\n");
    ASSERT_EQ(sql("SELECT psid, assassin, pseudonym FROM " + t("_pseudonyms") + " ORDER BY psid"),
              "1\tNULL\tOwl\n2\tNULL\tCrow\n3\tNULL\tWren\n");
  }

  // A request that must succeed while the fixture is built.
  CgiAnswer made(const std::string& cookie, const std::string& query, const std::string& body) {
    CgiAnswer a = umpire({query, body, cookie});
    EXPECT_EQ(a.status, 0) << query << " " << body << a.err << a.page;
    EXPECT_EQ(a.page.find("Nothing was changed"), std::string::npos) << query << " " << body;
    return a;
  }

  // Every file of the pages folder, by name.
  std::map<std::string, std::string> pages() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(gameDir + "/pages"))
      files[entry.path().filename().string()] = testsupport::readFile(entry.path().string());
    return files;
  }

  // A row of a table of requests: the page must show `shown`, and the tables
  // change exactly when `writes`.
  struct Case {
    std::string what;
    bool asRoot;
    std::string query;
    std::string body;
    std::string shown;  // a line the page must show
    bool writes;
    // An earlier row whose page (status, headers and body) this one must repeat.
    std::string sameAs = "";
  };

  // Also: no row touches the pages as the umpire last published them.
  void expectCases(const std::vector<Case>& cases) {
    const CgiAnswer published = umpire({"generate-pages", "confirm=true", root});
    ASSERT_NE(published.page.find("The pages are available"), std::string::npos)
        << published.page;
    const std::map<std::string, std::string> pagesBefore = pages();
    std::map<std::string, CgiAnswer> answers;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string before = allTables();
      const CgiAnswer a = umpire({c.query, c.body, c.asRoot ? root : player});
      ASSERT_EQ(a.status, 0) << a.err << a.page;
      EXPECT_NE(a.page.find(c.shown), std::string::npos) << a.page;
      EXPECT_EQ(pages(), pagesBefore);
      if (!c.sameAs.empty()) {
        ASSERT_TRUE(answers.contains(c.sameAs)) << c.sameAs;
        const CgiAnswer& same = answers.at(c.sameAs);
        EXPECT_EQ(a.status, same.status);
        EXPECT_EQ(a.headers, same.headers);
        EXPECT_EQ(a.page, same.page);
      }
      answers[c.what] = a;
      if (c.writes) {
        EXPECT_NE(allTables(), before);
      } else {
        EXPECT_EQ(allTables(), before);
        // A post that changes nothing succeeds; every other such row is refused,
        // and a refused death says that its event, stored a step before, stays.
        if (c.shown != "Event updated.") {
          EXPECT_TRUE(a.page.find("Nothing was changed.") != std::string::npos ||
                      a.page.find("The death was not added.") != std::string::npos)
              << a.page;
        }
      }
    }
  }

  std::string root;
  std::string player;
  std::string ownSignature;
};

TEST_F(HostileRequestsTest, APlayerChangesOnlyWhatIsTheirsAndTheirPseudonymsAreAccepted) {
  // A player could write kills, answers, hidden or back-dated events and others'
  // rows by hand-made requests, and no pseudonym the programs made was accepted.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2), a3 = ref("Assassin", 3);
  const std::string kill = ref("Event", 7), hidden = ref("Event", 8), own = ref("Event", 9);
  const std::string sig = "&eventsig=" + ownSignature;
  const std::string step3 =
      "pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
      "&assassin0=" + a1;
  const std::string notYours = "That record is not yours";
  const std::vector<Case> cases = {
      // add-event steps 4 and 5 only on the event this player's step 3 made.
      {"death added to the umpire's event", false, "add-event",
       "pass=4&submit=Add+Death&event=" + kill + "&victim=" + a2 + "&killer=" + a1, notYours,
       false},
      {"death with another event's signature", false, "add-event",
       "pass=4&submit=Add+Death&event=" + kill + sig + "&victim=" + a2 + "&killer=" + a1, notYours,
       false},
      {"answers for the umpire's event", false, "add-event",
       "pass=5&event=" + kill + "&" + formEncode("::wanted/Check/0") + "=on", notYours, false},
      {"questions of an unsigned own event", false, "add-event",
       "pass=4&submit=No+More+Deaths&event=" + own, notYours, false},
      {"death between two other players", false, "add-event",
       "pass=4&submit=Add+Death&event=" + own + sig + "&victim=" + a2 + "&killer=" + a3,
       "A death you add has one of your own assassins as its killer or victim.", false},
      // Alice's assassin died in "kill" (10:00), before "own" (12:00).
      {"a dead assassin kills", false, "add-event",
       "pass=4&submit=Add+Death&event=" + own + sig + "&victim=" + a2 + "&killer=" + a1,
       "Alice Arden (associated assassin #1) is not alive at the event's time (1-6-2026 "
       "12:00:00): a death you add needs a living killer and victim.",
       false},
      {"a dead victim killed again", false, "add-event",
       "pass=4&submit=Add+Death&event=" + own + sig + "&victim=" + a1 + "&killer=" + a2,
       "Alice Arden (associated assassin #1) is not alive at the event's time", false},
      {"plugin answers on the player's own event", false, "add-event",
       "pass=5&event=" + own + sig + "&" + formEncode("::wanted/Check/0") + "=on",
       "The plugins' questions about an event you add are the umpire's.", false},
      {"death under a signature cut short", false, "add-event",
       "pass=4&submit=Add+Death&event=" + own + "&eventsig=" +
           ownSignature.substr(ownSignature.find('.')) + "&victim=" + a2 + "&killer=" + a3,
       notYours, false},
      // add-event step 3: flags, time, participant fields.
      {"inactive, invisible, back-dated event", false, "add-event",
       "pass=3&headline=x&event-time=" + formEncode("1-1-2020 9:00:00") + "&assassin0=" + a1,
       "An event you add is active and visible.", false},
      {"future event under a posted acting time", false, "add-event",
       "nowtime=" + formEncode("1-1-2040 0:00:00") +
           "&pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-1-2039 0:00:00") +
           "&assassin0=" + a1,
       "An event you add cannot be dated after now", false},
      {"an event dated before the game's start", false, "add-event",
       "pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-1-1960 9:00:00") +
           "&assassin0=" + a1,
       "An event you add cannot be dated before the game's start (1-1-2004 0:00:00).", false},
      {"two fields for participant 1", false, "add-event", step3 + "&assassin00=" + a2,
       "The field assassin00 names no participant", false},
      {"an assassin that does not exist", false, "add-event",
       step3 + "&assassin1=" + ref("Assassin", 999), "There is no assassin numbered 999.", false},
      {"participant number past the cap", false, "add-event", step3 + "&assassin100=" + a2,
       "The field assassin100 names no participant", false},
      // Others' rows, invisible events.
      {"another player's participant row", false, "change-participant-pseudonym",
       "pass=3&event=" + own + "&assassin=" + a2 + "&nopseudonym=on", notYours, false},
      {"report on an invisible event", false, "add-report",
       "pass=3&event=" + hidden + "&assassin=" + a1 + "&report=x", notYours, false},
      {"report form of an invisible event", false, "add-report,8", "", notYours, false},
      {"participant into an invisible event", false, "add-participant",
       "pass=3&event=" + hidden + "&assassin=" + a3 + "&nopseud=on", notYours, false},
      {"invisible event opened", false, "edit-event,8", "", notYours, false},
      // A blank headline took the event off the pages and every player's pickers,
      // and an id naming no event gave an error page where a hidden one said "not
      // yours": the answers told which ids exist.
      {"own event's headline blanked", false, "edit-event",
       "update=true&event=" + own + "&headline=", "An event needs a headline.", false},
      {"own event's headline left out", false, "edit-event", "update=true&event=" + own,
       "Event updated.", false},
      {"an event that does not exist opened", false, "edit-event,999", "", notYours, false,
       "invisible event opened"},
      {"an event that does not exist posted", false, "edit-event",
       "update=true&headline=x&event=" + ref("Event", 999), notYours, false},
      // Pseudonyms made by add-pseudonym, used by their holders.
      {"event with the player's pseudonym", false, "add-event",
       step3 + "&pseudonym0=" + ref("Pseudonym", 1), "Add Death", true},
      {"participant with their pseudonym", false, "add-participant",
       "pass=3&event=" + kill + "&assassin=" + a3 + "&pseudonym=" + ref("Pseudonym", 3),
       "Participant Successfully Added", true},
      {"participant pseudonym changed", false, "change-participant-pseudonym",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1),
       "Pseudonym Successfully Changed.", true},
      {"report under the pseudonym", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1) +
           "&report=Mine",
       "Report/Comment Successfully Added", true},
      {"report edited, pseudonym kept", false, "edit-report",
       "pass=3&report=" + ref("Report", 1) + "&pseudonym=" + ref("Pseudonym", 1) + "&text=Ours",
       "Report Updated", true},
      // Another's pseudonym was named in the refusal ("The pseudonym Crow is not
      // one of ..."), so trying ids listed everyone's pseudonyms.
      {"another's pseudonym for the player", false, "edit-report",
       "pass=3&report=" + ref("Report", 1) + "&pseudonym=" + ref("Pseudonym", 2) + "&text=x",
       notYours, false},
      {"the umpire uses Bob's pseudonym for Bob", true, "change-participant-pseudonym",
       "pass=3&event=" + kill + "&assassin=" + a2 + "&pseudonym=" + ref("Pseudonym", 2),
       "Pseudonym Successfully Changed.", true},
  };
  expectCases(cases);
  // What the player stored under their pseudonym.
  EXPECT_EQ(sql("SELECT eid, pindex, aid, psid FROM " + t("_eventparticipants") +
                " WHERE eid IN (7, 10) ORDER BY eid, pindex"),
            "7\t1\t1\t1\n7\t2\t2\t2\n7\t3\t3\t3\n10\t1\t1\t1\n");
  EXPECT_EQ(sql("SELECT event, assassin, pseudonym, text FROM " + t("_reports")),
            "7\t1\t1\tOurs\n");
}

TEST_F(HostileRequestsTest, AnIdThatNamesNoReportOrEventGetsAPlayerThePageOfOneNotTheirs) {
  // An id that names no record gave a player an error page (status 400, "names a
  // record that does not exist") where a record of someone else's said "not
  // yours", so the answers told which ids exist.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2);
  const std::string kill = ref("Event", 7), hidden = ref("Event", 8), own = ref("Event", 9);
  const std::string step3 =
      "pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
      "&assassin0=" + a1;
  const std::string notYours = "That record is not yours";
  const std::string noEvent = ref("Event", 999), noReport = ref("Report", 999),
                    noPseudonym = ref("Pseudonym", 999), noAssassin = ref("Assassin", 999);
  // Reports: 1 Alice's on "kill" as Owl, 2 Bob's on "kill" as Crow, 3 Bob's on "hidden".
  made(player, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1) +
           "&report=Mine");
  made(root, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a2 + "&pseudonym=" + ref("Pseudonym", 2) +
           "&report=Bobs");
  made(root, "add-report",
       "pass=3&event=" + hidden + "&assassin=" + a2 + "&nopseud=on&report=Unseen");
  ASSERT_EQ(sql("SELECT rid, event, assassin FROM " + t("_reports") + " ORDER BY rid"),
            "1\t7\t1\n2\t7\t2\n3\t8\t2\n");
  const std::vector<Case> cases = {
      // The pages of records the player may not touch, for the rows below.
      {"another's pseudonym for the player", false, "edit-report",
       "pass=3&report=" + ref("Report", 1) + "&pseudonym=" + ref("Pseudonym", 2) + "&text=x",
       notYours, false},
      {"report form of an invisible event", false, "add-report,8", "", notYours, false},
      {"report on an invisible event", false, "add-report",
       "pass=3&event=" + hidden + "&assassin=" + a1 + "&report=x", notYours, false},
      {"questions of an unsigned own event", false, "add-event",
       "pass=4&submit=No+More+Deaths&event=" + own, notYours, false},
      {"answers for the umpire's event", false, "add-event",
       "pass=5&event=" + kill + "&" + formEncode("::wanted/Check/0") + "=on", notYours, false},
      // Each row with a last entry repeats, byte for byte, the page of the row it
      // names.
      {"another player's report opened", false, "edit-report,2", "", notYours, false},
      {"a report on a hidden event opened", false, "edit-report,3", "", notYours, false,
       "another player's report opened"},
      {"a report that does not exist opened", false, "edit-report,999", "", notYours, false,
       "another player's report opened"},
      {"another player's report posted", false, "edit-report", "pass=2&report=" + ref("Report", 2),
       notYours, false},
      {"a report that does not exist posted", false, "edit-report", "pass=2&report=" + noReport,
       notYours, false, "another player's report posted"},
      {"another player's report edited", false, "edit-report",
       "pass=3&text=x&report=" + ref("Report", 2), notYours, false},
      {"a report that does not exist edited", false, "edit-report",
       "pass=3&text=x&report=" + noReport, notYours, false, "another player's report edited"},
      {"a pseudonym that does not exist for the player's report", false, "edit-report",
       "pass=3&text=x&report=" + ref("Report", 1) + "&pseudonym=" + noPseudonym, notYours, false,
       "another's pseudonym for the player"},
      {"a report form of an event that does not exist", false, "add-report,999", "", notYours,
       false, "report form of an invisible event"},
      {"report form of an invisible event posted", false, "add-report",
       "pass=2&event=" + hidden + "&assassin=" + a1, notYours, false},
      {"report form of an event that does not exist posted", false, "add-report",
       "pass=2&event=" + noEvent + "&assassin=" + a1, notYours, false,
       "report form of an invisible event posted"},
      {"a report stored on an event that does not exist", false, "add-report",
       "pass=3&event=" + noEvent + "&assassin=" + a1 + "&report=x", notYours, false,
       "report on an invisible event"},
      {"a report by another's assassin", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a2 + "&report=x", notYours, false},
      {"a report by an assassin that does not exist", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + noAssassin + "&report=x", notYours, false,
       "a report by another's assassin"},
      {"a report under another's pseudonym", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 2) +
           "&report=x",
       notYours, false},
      {"a report under a pseudonym that does not exist", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + noPseudonym + "&report=x",
       notYours, false, "a report under another's pseudonym"},
      {"deaths of an event that does not exist", false, "add-event",
       "pass=4&submit=No+More+Deaths&event=" + noEvent, notYours, false,
       "questions of an unsigned own event"},
      {"answers for an event that does not exist", false, "add-event", "pass=5&event=" + noEvent,
       notYours, false, "answers for the umpire's event"},
      {"an event under another's pseudonym", false, "add-event",
       step3 + "&pseudonym0=" + ref("Pseudonym", 2), notYours, false},
      {"an event under a pseudonym that does not exist", false, "add-event",
       step3 + "&pseudonym0=" + noPseudonym, notYours, false, "an event under another's pseudonym"},
  };
  expectCases(cases);
  // The umpire is still told that a record does not exist.
  for (const char* query :
       {"edit-report,999", "edit-event,999", "add-report,999", "edit-pseudonym,999",
        "add-pseudonym,999", "change-participant-pseudonym,999"}) {
    SCOPED_TRACE(query);
    const CgiAnswer a = umpire({query, "", root});
    EXPECT_NE(std::find(a.headers.begin(), a.headers.end(), "Status: 400 Bad Request"),
              a.headers.end())
        << a.page;
    EXPECT_EQ(a.page.find(notYours), std::string::npos) << a.page;
  }
}

TEST_F(HostileRequestsTest, AnIdThatNamesNoParticipantOrPseudonymGetsAPlayerThePageOfOneNotTheirs) {
  // An id that names no record gave a player an error page (status 400, "names a
  // record that does not exist", or 500 for a participant number) where a record
  // of someone else's said "not yours", so the answers told which ids exist.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2), a3 = ref("Assassin", 3);
  const std::string hidden = ref("Event", 8), own = ref("Event", 9);
  const std::string notYours = "That record is not yours";
  const std::string noEvent = ref("Event", 999), noPseudonym = ref("Pseudonym", 999),
                    noAssassin = ref("Assassin", 999);
  const std::vector<Case> cases = {
      // Each row with a last entry repeats, byte for byte, the page of the row it
      // names.
      {"participant into an invisible event", false, "add-participant",
       "pass=3&event=" + hidden + "&assassin=" + a3 + "&nopseud=on", notYours, false},
      {"participant form of an invisible event", false, "add-participant,8", "", notYours, false},
      {"participant form of an event that does not exist", false, "add-participant,999", "",
       notYours, false, "participant form of an invisible event"},
      {"participant into an event that does not exist", false, "add-participant",
       "pass=3&event=" + noEvent + "&assassin=" + a3 + "&nopseud=on", notYours, false,
       "participant into an invisible event"},
      {"participants of an invisible event", false, "change-participant-pseudonym,8", "", notYours,
       false},
      {"participants of an event that does not exist", false, "change-participant-pseudonym,999",
       "", notYours, false, "participants of an invisible event"},
      {"a row of an invisible event", false, "change-participant-pseudonym,8,1", "", notYours,
       false},
      {"a row of an event that does not exist", false, "change-participant-pseudonym,999,1", "",
       notYours, false, "a row of an invisible event"},
      {"another player's row opened", false, "change-participant-pseudonym,9,2", "", notYours,
       false},
      {"a row that does not exist opened", false, "change-participant-pseudonym,9,99", "", notYours,
       false, "another player's row opened"},
      {"an invisible event picked", false, "change-participant-pseudonym", "pass=1&event=" + hidden,
       notYours, false},
      {"an event that does not exist picked", false, "change-participant-pseudonym",
       "pass=1&event=" + noEvent, notYours, false, "an invisible event picked"},
      {"another player's row picked", false, "change-participant-pseudonym",
       "pass=2&event=" + own + "&assassin=" + a2, notYours, false},
      {"an assassin that does not exist picked as the row", false, "change-participant-pseudonym",
       "pass=2&event=" + own + "&assassin=" + noAssassin, notYours, false,
       "another player's row picked"},
      {"another's pseudonym for the player's row", false, "change-participant-pseudonym",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 2), notYours,
       false},
      {"a pseudonym that does not exist for the player's row", false,
       "change-participant-pseudonym",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + noPseudonym, notYours, false,
       "another's pseudonym for the player's row"},
      {"another's pseudonym opened", false, "edit-pseudonym,2", "", notYours, false},
      {"a pseudonym that does not exist opened", false, "edit-pseudonym,999", "", notYours, false,
       "another's pseudonym opened"},
      {"another's pseudonym posted", false, "edit-pseudonym",
       "pass=2&pseudonym=" + ref("Pseudonym", 2), notYours, false},
      {"a pseudonym that does not exist posted", false, "edit-pseudonym",
       "pass=2&pseudonym=" + noPseudonym, notYours, false, "another's pseudonym posted"},
      {"another's pseudonym renamed", false, "edit-pseudonym",
       "pass=3&value=x&pseudonym=" + ref("Pseudonym", 2), notYours, false},
      {"a pseudonym that does not exist renamed", false, "edit-pseudonym",
       "pass=3&value=x&pseudonym=" + noPseudonym, notYours, false, "another's pseudonym renamed"},
      {"a pseudonym for another's assassin opened", false, "add-pseudonym,2", "", notYours, false},
      {"a pseudonym for an assassin that does not exist opened", false, "add-pseudonym,999", "",
       notYours, false, "a pseudonym for another's assassin opened"},
      {"a pseudonym for another's assassin", false, "add-pseudonym",
       "submit=Add&pseudonym=x&assassin=" + a2, notYours, false},
      {"a pseudonym for an assassin that does not exist", false, "add-pseudonym",
       "submit=Add&pseudonym=x&assassin=" + noAssassin, notYours, false,
       "a pseudonym for another's assassin"},
  };
  expectCases(cases);
}

TEST_F(HostileRequestsTest, AnIdOfZeroOrBelowNamesNoReportLikeAnyOther) {
  // An id of 0 (edit-report,0, add-report,0), which the record layer reads as no
  // record at all, gave a 500 page where any other id that names no record gets a
  // player the page of a record not theirs; below 0 no row exists either.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2);
  const std::string kill = ref("Event", 7), hidden = ref("Event", 8);
  const std::string notYours = "That record is not yours";
  // Reports: 1 Alice's on "kill" as Owl, 2 Bob's on "kill" as Crow.
  made(player, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1) +
           "&report=Mine");
  made(root, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a2 + "&pseudonym=" + ref("Pseudonym", 2) +
           "&report=Bobs");
  const std::vector<Case> cases = {
      // Each row with a last entry repeats, byte for byte, the page of the row it
      // names.
      {"another player's report opened", false, "edit-report,2", "", notYours, false},
      {"another player's report posted", false, "edit-report", "pass=2&report=" + ref("Report", 2),
       notYours, false},
      {"another player's report edited", false, "edit-report",
       "pass=3&text=x&report=" + ref("Report", 2), notYours, false},
      {"another's pseudonym for the player", false, "edit-report",
       "pass=3&report=" + ref("Report", 1) + "&pseudonym=" + ref("Pseudonym", 2) + "&text=x",
       notYours, false},
      {"report form of an invisible event", false, "add-report,8", "", notYours, false},
      {"report form of an invisible event posted", false, "add-report",
       "pass=2&event=" + hidden + "&assassin=" + a1, notYours, false},
      {"report on an invisible event", false, "add-report",
       "pass=3&event=" + hidden + "&assassin=" + a1 + "&report=x", notYours, false},
      {"a report by another's assassin", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a2 + "&report=x", notYours, false},
      {"a report under another's pseudonym", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 2) +
           "&report=x",
       notYours, false},
      {"report 0 opened", false, "edit-report,0", "", notYours, false,
       "another player's report opened"},
      {"report -3 opened", false, "edit-report,-3", "", notYours, false,
       "another player's report opened"},
      {"report 0 posted", false, "edit-report", "pass=2&report=" + ref("Report", 0), notYours,
       false, "another player's report posted"},
      {"report 0 edited", false, "edit-report", "pass=3&text=x&report=" + ref("Report", 0),
       notYours, false, "another player's report edited"},
      {"pseudonym 0 for the player's report", false, "edit-report",
       "pass=3&text=x&report=" + ref("Report", 1) + "&pseudonym=" + ref("Pseudonym", 0), notYours,
       false, "another's pseudonym for the player"},
      {"a report form of event 0", false, "add-report,0", "", notYours, false,
       "report form of an invisible event"},
      {"report form of event 0 posted", false, "add-report",
       "pass=2&event=" + ref("Event", 0) + "&assassin=" + a1, notYours, false,
       "report form of an invisible event posted"},
      {"a report stored on event 0", false, "add-report",
       "pass=3&event=" + ref("Event", 0) + "&assassin=" + a1 + "&report=x", notYours, false,
       "report on an invisible event"},
      {"a report by assassin 0", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + ref("Assassin", 0) + "&report=x", notYours, false,
       "a report by another's assassin"},
      {"a report under pseudonym 0", false, "add-report",
       "pass=3&event=" + kill + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 0) +
           "&report=x",
       notYours, false, "a report under another's pseudonym"},
  };
  expectCases(cases);
}

TEST_F(HostileRequestsTest, AnIdOfZeroOrBelowNamesNoEventLikeAnyOther) {
  // edit-event,0 showed the picker and add-event steps given event 0 a 500 page,
  // where any other id that names no record gets a player the page of one not
  // theirs.
  const std::string a1 = ref("Assassin", 1);
  const std::string hidden = ref("Event", 8), own = ref("Event", 9);
  const std::string step3 =
      "pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
      "&assassin0=" + a1;
  const std::string notYours = "That record is not yours";
  const std::vector<Case> cases = {
      {"questions of an unsigned own event", false, "add-event",
       "pass=4&submit=No+More+Deaths&event=" + own, notYours, false},
      {"an event under another's pseudonym", false, "add-event",
       step3 + "&pseudonym0=" + ref("Pseudonym", 2), notYours, false},
      {"deaths of event 0", false, "add-event",
       "pass=4&submit=No+More+Deaths&event=" + ref("Event", 0), notYours, false,
       "questions of an unsigned own event"},
      {"an event under pseudonym 0", false, "add-event",
       step3 + "&pseudonym0=" + ref("Pseudonym", 0), notYours, false,
       "an event under another's pseudonym"},
      {"invisible event opened", false, "edit-event,8", "", notYours, false},
      {"event 0 opened", false, "edit-event,0", "", notYours, false, "invisible event opened"},
      {"event -1 opened", false, "edit-event,-1", "", notYours, false, "invisible event opened"},
      {"invisible event posted", false, "edit-event", "update=true&headline=x&event=" + hidden,
       notYours, false},
      {"event 0 posted", false, "edit-event", "update=true&headline=x&event=" + ref("Event", 0),
       notYours, false, "invisible event posted"},
      {"event 0 picked to edit", false, "edit-event", "event=" + ref("Event", 0), notYours, false,
       "invisible event opened"},
  };
  expectCases(cases);
}

TEST_F(HostileRequestsTest, AnIdOfZeroOrBelowNamesNoParticipantLikeAnyOther) {
  // add-participant,0 and change-participant-pseudonym,0 gave a 500 page where any
  // other id that names no record gets a player the page of one not theirs.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2), a3 = ref("Assassin", 3);
  const std::string hidden = ref("Event", 8), own = ref("Event", 9);
  const std::string notYours = "That record is not yours";
  const std::vector<Case> cases = {
      {"participant form of an invisible event", false, "add-participant,8", "", notYours, false},
      {"participant into an invisible event", false, "add-participant",
       "pass=3&event=" + hidden + "&assassin=" + a3 + "&nopseud=on", notYours, false},
      {"participants of an invisible event", false, "change-participant-pseudonym,8", "", notYours,
       false},
      {"a row of an invisible event", false, "change-participant-pseudonym,8,1", "", notYours,
       false},
      {"another player's row opened", false, "change-participant-pseudonym,9,2", "", notYours,
       false},
      {"an invisible event picked", false, "change-participant-pseudonym", "pass=1&event=" + hidden,
       notYours, false},
      {"another player's row picked", false, "change-participant-pseudonym",
       "pass=2&event=" + own + "&assassin=" + a2, notYours, false},
      {"another's pseudonym for the player's row", false, "change-participant-pseudonym",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 2), notYours,
       false},
      {"participant form of event 0", false, "add-participant,0", "", notYours, false,
       "participant form of an invisible event"},
      {"participant form of event -1", false, "add-participant,-1", "", notYours, false,
       "participant form of an invisible event"},
      {"participant into event 0", false, "add-participant",
       "pass=3&event=" + ref("Event", 0) + "&assassin=" + a3 + "&nopseud=on", notYours, false,
       "participant into an invisible event"},
      {"participants of event 0", false, "change-participant-pseudonym,0", "", notYours, false,
       "participants of an invisible event"},
      {"a row of event 0", false, "change-participant-pseudonym,0,1", "", notYours, false,
       "a row of an invisible event"},
      {"row 0 of the player's event opened", false, "change-participant-pseudonym,9,0", "",
       notYours, false, "another player's row opened"},
      {"event 0 picked", false, "change-participant-pseudonym", "pass=1&event=" + ref("Event", 0),
       notYours, false, "an invisible event picked"},
      {"assassin 0 picked as the row", false, "change-participant-pseudonym",
       "pass=2&event=" + own + "&assassin=" + ref("Assassin", 0), notYours, false,
       "another player's row picked"},
      {"pseudonym 0 for the player's row", false, "change-participant-pseudonym",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 0), notYours,
       false, "another's pseudonym for the player's row"},
  };
  expectCases(cases);
}

TEST_F(HostileRequestsTest, AnIdOfZeroOrBelowNamesNoPseudonymLikeAnyOther) {
  // edit-pseudonym,0 and add-pseudonym,0 answered as ids that name no record do,
  // but the umpire got a 500 page for them, and for edit-assassin,0 and
  // add-assassin,0, where any other id that names no record is named as such.
  const std::string notYours = "That record is not yours";
  const std::vector<Case> cases = {
      {"another's pseudonym opened", false, "edit-pseudonym,2", "", notYours, false},
      {"another's pseudonym posted", false, "edit-pseudonym",
       "pass=2&pseudonym=" + ref("Pseudonym", 2), notYours, false},
      {"another's pseudonym renamed", false, "edit-pseudonym",
       "pass=3&value=x&pseudonym=" + ref("Pseudonym", 2), notYours, false},
      {"a pseudonym for another's assassin opened", false, "add-pseudonym,2", "", notYours, false},
      {"a pseudonym for another's assassin", false, "add-pseudonym",
       "submit=Add&pseudonym=x&assassin=" + ref("Assassin", 2), notYours, false},
      {"pseudonym 0 opened", false, "edit-pseudonym,0", "", notYours, false,
       "another's pseudonym opened"},
      {"pseudonym 0 posted", false, "edit-pseudonym", "pass=2&pseudonym=" + ref("Pseudonym", 0),
       notYours, false, "another's pseudonym posted"},
      {"pseudonym 0 renamed", false, "edit-pseudonym",
       "pass=3&value=x&pseudonym=" + ref("Pseudonym", 0), notYours, false,
       "another's pseudonym renamed"},
      {"a pseudonym for assassin 0 opened", false, "add-pseudonym,0", "", notYours, false,
       "a pseudonym for another's assassin opened"},
      {"a pseudonym for assassin 0", false, "add-pseudonym",
       "submit=Add&pseudonym=x&assassin=" + ref("Assassin", 0), notYours, false,
       "a pseudonym for another's assassin"},
  };
  expectCases(cases);
  for (const char* query : {"edit-report,0", "edit-event,0", "add-report,0", "add-participant,0",
                            "edit-pseudonym,0", "add-pseudonym,0", "change-participant-pseudonym,0",
                            "edit-assassin,0", "add-assassin,0", "edit-report,-1"}) {
    SCOPED_TRACE(query);
    const CgiAnswer a = umpire({query, "", root});
    EXPECT_NE(std::find(a.headers.begin(), a.headers.end(), "Status: 400 Bad Request"),
              a.headers.end())
        << a.page;
    EXPECT_TRUE(a.page.find("The request names a record that does not exist.") !=
                    std::string::npos ||
                a.page.find(" numbered 0.") != std::string::npos)
        << a.page;
  }
}

TEST_F(HostileRequestsTest, AHeadlineThatShowsAsNothingIsBlank) {
  // A headline of invisible characters or other blanks was taken, and showed on
  // updates.html as an empty link.
  const std::string a1 = ref("Assassin", 1), own = ref("Event", 9);
  const std::vector<Case> cases = {
      {"own event's headline of invisible characters", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode("\u200B\u2060\uFEFF"),
       "An event needs a headline.", false},
      {"own event's headline of blanks of other kinds", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode("\u00A0\u3000\u2002 \t"),
       "An event needs a headline.", false},
      {"own event's headline of a lone combining mark", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode("\u0301"),
       "An event needs a headline.", false},
      {"own event's headline of markup around an invisible character", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode("<b>&#8203;</b>"),
       "An event needs a headline.", false},
      {"an event added under a headline of invisible characters", false, "add-event",
       "pass=3&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
           "&assassin0=" + a1 + "&headline=" + formEncode("\u2060\u3000"),
       "An event you add needs a headline and one of your own assassins", false},
  };
  expectCases(cases);
}

TEST_F(HostileRequestsTest, APlayersEventPagesNameOthersByNumberAlone) {
  // A player's edit-event page listed the other participants by real name, with a
  // Change link into their rows and an Edit link into their reports; the report
  // list showed raw "[P1]" headlines; the Add Death pickers and their result line
  // named every participant in full. Then it showed "assassin #2 as Crow", and
  // add-event's list ties #2 to Bob's real name: now a player sees another's
  // assassin by number alone, in the list and in every headline filled for them.
  const std::string own = ref("Event", 9), a1 = ref("Assassin", 1);
  made(root, "add-report",
       "pass=3&event=" + own + "&assassin=" + ref("Assassin", 2) +
           "&pseudonym=" + ref("Pseudonym", 2) + "&report=Bobs");
  made(player, "add-report",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1) +
           "&report=Mine");
  made(player, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode("[P1] met [P2] and [P3]"));
  ASSERT_EQ(sql("SELECT headline FROM " + t("_events") + " WHERE eid = 9"),
            "[P1] met [P2] and [P3]\n");
  auto link = [](const std::string& target, const std::string& text) {
    return "<a href=\"umpire.cgi?" + target + "\">" + text + "</a>\n";
  };
  const std::string alice = "Alice Arden (associated assassin #1)";
  const std::string headline = "Owl met Crow and Wren";
  const std::string forAlice = "Owl met assassin #2 and assassin #3";

  CgiAnswer a = umpire({"edit-event,9", "", player});
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find("<h4>Participants</h4>\n<ul>\n <li>1. " + alice + " as Owl [\n" +
                        link("change-participant-pseudonym,9,1", "Change") +
                        "]</li>\n <li>2. assassin #2</li>\n"
                        " <li>3. assassin #3</li>\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<h4>Reports</h4>\n<ul>\n <li>Report by assassin #2 on " + forAlice +
                        "</li>\n <li>Report by Alice Arden on " + forAlice + " [\n" +
                        link("edit-report,2", "Edit") + "]</li>\n"),
            std::string::npos)
      << a.page;
  for (const char* hidden :
       {"Bob Brand", "Carol Cole", "Crow", "Wren", "change-participant-pseudonym,9,2",
        "change-participant-pseudonym,9,3", "edit-report,1"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(a.page.find(hidden), std::string::npos) << a.page;
  }
  // The umpire's page names everyone, with every link.
  a = umpire({"edit-event,9", "", root});
  EXPECT_NE(a.page.find(" <li>2. Bob Brand (associated assassin #2) as Crow [\n" +
                        link("change-participant-pseudonym,9,2", "Change")),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find(" <li>Report by Bob Brand on " + headline + " [\n" +
                        link("edit-report,1", "Edit")),
            std::string::npos)
      << a.page;
  // edit-report's picker fills the headline the same way.
  a = umpire({"edit-report", "", player});
  EXPECT_NE(a.page.find("<option value='__::oxmere.Report(2)'>Report by Alice Arden on " +
                        forAlice + "</option>"),
            std::string::npos)
      << a.page;

  // Add Death: Alice's assassin (alive until 10:00) and Carol's. The umpire hides
  // "own" first: Carol then takes part in nothing visible after 9:00, so a death of
  // hers at 9:00 may be added.
  made(root, "edit-event",
       "update=true&event=" + own + "&headline=x&time=" + formEncode("1-6-2026 12:00:00") +
           "&active=on");
  a = made(player, "add-event",
           "pass=3&headline=x&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
               "&assassin0=" + a1 + "&assassin1=" + ref("Assassin", 3));
  EXPECT_NE(a.page.find("<option value='__::oxmere.Assassin(1)'>" + alice +
                        "</option>\n"
                        "   <option value='__::oxmere.Assassin(3)'>assassin #3</option>"),
            std::string::npos)
      << a.page;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a.page, m, std::regex("name=\"eventsig\" value=\"([0-9a-f.]+)\"")));
  a = made(player, "add-event",
           "pass=4&submit=Add+Death&event=" + ref("Event", 10) + "&eventsig=" + m[1].str() +
               "&victim=" + ref("Assassin", 3) + "&killer=" + a1);
  EXPECT_NE(a.page.find("Added kill of assassin #3 by " + alice + "."), std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<option value='__::oxmere.Assassin(3)'>assassin #3</option>"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("Carol Cole"), std::string::npos) << a.page;
}

TEST_F(HostileRequestsTest, APlayerSeesNeitherInvisibleEventsNorAnActingTimeOfTheirOwn) {
  // Pickers offered invisible events, and a player's posted time dated what they stored.
  for (const char* command :
       {"add-report", "edit-event", "add-participant", "change-participant-pseudonym"}) {
    SCOPED_TRACE(command);
    const CgiAnswer a = umpire({command, "", player});
    EXPECT_NE(a.page.find("__::oxmere.Event(9)"), std::string::npos) << a.page;
    EXPECT_EQ(a.page.find("__::oxmere.Event(8)"), std::string::npos) << a.page;
  }
  const CgiAnswer a = umpire({"add-pseudonym",
                              "nowtime=" + formEncode("1-1-2020 0:00:00") +
                                  "&submit=Add&pseudonym=Jay" + "&assassin=" + ref("Assassin", 1),
                              player});
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page.find("Acting at time"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("nowtime"), std::string::npos) << a.page;
  // The carrier of the new pseudonym's gain is dated now, not in 2020.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events") + " WHERE headline = '' AND time < " +
                std::to_string(1767225600000LL)),
            "0\n");
}

TEST_F(HostileRequestsTest, APlayersTextNeitherTakesOverThePagesNorStopsThem) {
  // Symptoms: a player's report put a javascript: link into the page's link list,
  // and the umpire who clicked it on the news page had their password changed; an
  // event summary in a report gave the summary's address; a surrogate, a
  // placeholder inside an address or 600 nested <b> made every generate-pages
  // fail until the umpire found and mended the text.
  const std::string kill = ref("Event", 7);
  made(root, "add-report", "pass=3&event=" + kill + "&report=The+lake+was+cold");
  std::string deep;
  for (int i = 0; i < 600; ++i) deep = "<b>" + deep + "</b>";
  deep = deep.insert(600 * 3, "deep");
  const std::string byAlice = "pass=3&event=" + kill + "&assassin=" + ref("Assassin", 1) +
                              "&pseudonym=" + ref("Pseudonym", 1) + "&report=";
  struct Case {
    std::string what;
    std::string query, body;  // a player's request; none for a row changed in the table
    std::string stored;       // SQL that puts text there as an older program stored it
    bool refused;
    std::string shown;  // what news00.xml then shows
  };
  const std::vector<Case> cases = {
      {"the javascript: link in a link list", "add-report",
       byAlice + formEncode("The video: <links><a href=\"javascript:fetch('/ketterby/umpire.cgi"
                            "?set-password')\">watch it here</a></links>"),
       "", false,
       "The video: <a href=\"javascript:fetch('/ketterby/umpire.cgi?set-password')\">"
       "watch it here</a>"},
      {"an event summary with a javascript: address", "add-report",
       byAlice + formEncode("<event-summary><reference page=\"javascript:alert(document.domain)//\""
                            " cgipage=\"javascript:alert(2)//\" event=\"7\"/><headline>see"
                            "</headline></event-summary>"),
       "", false, "<text>see</text>"},
      {"a link split by a character reference", "add-report",
       byAlice + formEncode("<a href=\"java&#9;script:alert(3)\">here</a>"), "", false,
       "<a href=\"java\tscript:alert(3)\">here</a>"},
      {"a placeholder inside an address", "add-report",
       byAlice + formEncode("<a href=\"https://x.example/[P1]\">see</a>"), "", false,
       "&lt;a href=&quot;https://x.example/<colour type=\"dead"},
      {"600 nested <b>", "add-report", byAlice + formEncode(deep), "", false,
       "&lt;b&gt;&lt;b&gt;&lt;b&gt;"},
      {"a surrogate typed into a report", "add-report", byAlice + "The+video%ED%A0%80", "", true,
       ""},
      {"a byte that starts nothing typed into a pseudonym", "add-pseudonym",
       "submit=Add&pseudonym=Ow%FFl&assassin=" + ref("Assassin", 1), "", true, ""},
      {"a surrogate in a stored report", "", "",
       "UPDATE " + t("_reports") + " SET text = CONCAT('Got', x'EDA080', ' him') WHERE rid = 2",
       false, "<text>Got him</text>"},
      {"a stored headline with a surrogate and a placeholder inside an address", "", "",
       "UPDATE " + t("_events") +
           " SET headline = CONCAT('<a href=\"[P2]\">', x'EDA080', "
           "'[P1]</a>') WHERE eid = 7",
       false, "&lt;a href=&quot;<colour type=\"alive"},
      // MariaDB refuses the other bytes that are not UTF-8, but stores a surrogate.
      {"a surrogate in a stored pseudonym", "", "",
       "UPDATE " + t("_pseudonyms") +
           " SET pseudonym = CONCAT('O', x'EDA080', 'wl') WHERE psid = 1",
       false, "<pseudonym>Owl</pseudonym>"},
  };
  auto generate = [this] {
    const CgiAnswer a = umpire({"generate-pages", "confirm=true", root});
    EXPECT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_NE(a.page.find("The pages are available"), std::string::npos) << a.page;
  };
  generate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tables = allTables();
    const std::map<std::string, std::string> before = pages();
    if (c.stored.empty()) {
      const CgiAnswer a = umpire({c.query, c.body, player});
      ASSERT_EQ(a.status, 0) << a.err << a.page;
      EXPECT_EQ(c.refused, a.page.find("Nothing was changed. What you entered is below without "
                                       "those characters") != std::string::npos)
          << a.page;
    } else {
      sql(c.stored);
    }
    generate();
    if (c.refused) {
      EXPECT_EQ(allTables(), tables);
      EXPECT_EQ(pages(), before);
      continue;
    }
    EXPECT_NE(allTables(), tables);
    const std::map<std::string, std::string> after = pages();
    EXPECT_NE(after, before);
    EXPECT_NE(after.at("news00.xml").find(c.shown), std::string::npos) << after.at("news00.xml");
    // The other reports are still there, and no page links to script.
    EXPECT_NE(after.at("news00.html").find("The lake was cold"), std::string::npos);
    for (const auto& [name, text] : after) {
      SCOPED_TRACE(name);
      if (name.ends_with(".html")) {
        EXPECT_EQ(testsupport::scriptAddresses(text), std::vector<std::string>()) << text;
      } else if (name.ends_with(".xml")) {  // not the folder's mark of the game
        EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/pages/" + name), "");
      }
    }
  }
}

TEST_F(HostileRequestsTest, APlayersDeathCannotComeBeforeItsVictimsLaterEvents) {
  // A dead player rewrote the past: Alice, killed by Bob at 10:00, added an event at
  // 9:00 in which she killed Bob, and Bob's kill of her then had a dead killer.
  // Dave (assassin 4) takes part after 9:00 only in an event the umpire hid, Erin
  // (5) in none; a refusal over Dave's would have told of the hidden event.
  addPlayerRow("Dave Dunn", "dave@example.org", "davepw");
  addPlayerRow("Erin Ems", "erin@example.org", "erinpw");
  for (int pid : {5, 6})
    made(root, "add-assassin", "pass=2&active=on&submit=Add&player=" + ref("Player", pid));
  made(root, "add-event",
       "pass=3&assassin0=" + ref("Assassin", 4) + "&event-time=" + formEncode("1-6-2026 11:30:00") +
           "&headline=unseen&active=on");
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2);
  const CgiAnswer early = made(
      player, "add-event",
      "pass=3&headline=early&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
          "&assassin0=" + a1 + "&pseudonym0=" + ref("Pseudonym", 1) + "&assassin1=" + a2 +
          "&assassin2=" + ref("Assassin", 4) + "&assassin3=" + ref("Assassin", 5));
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(early.page, m, std::regex("name=\"eventsig\" value=\"([0-9a-f.]+)\"")));
  ASSERT_EQ(sql("SELECT eid FROM " + t("_events") + " WHERE headline = 'early'"), "13\n");
  const std::string death =
      "pass=4&submit=Add+Death&event=" + ref("Event", 13) + "&eventsig=" + m[1].str() + "&killer=";
  const std::vector<Case> cases = {
      {"a dead player kills their own killer before their death", false, "add-event",
       death + a1 + "&victim=" + a2,
       "assassin #2 takes part in an event after this one (1-6-2026 10:00:00): a death you add "
       "cannot come before its victim's later events.",
       false},
      {"a kill whose victim is seen later only in a hidden event", false, "add-event",
       death + a1 + "&victim=" + ref("Assassin", 4), "Added kill of assassin #4 by Alice Arden",
       true},
      {"a kill with no later event of the victim's", false, "add-event",
       death + a1 + "&victim=" + ref("Assassin", 5), "Added kill of assassin #5 by Alice Arden",
       true},
      // The umpire may record events out of order, and is told.
      {"the umpire's death before the victim's later events", true, "add-event",
       "pass=4&submit=Add+Death&event=" + ref("Event", 13) + "&killer=" + a1 + "&victim=" + a2,
       "Warning: Bob Brand (associated assassin #2) takes part in event 7 at 1-6-2026 10:00:00 "
       "(&quot;kill&quot;) and 2 later events, after this death.",
       true},
  };
  expectCases(cases);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE event = 13"), "3\n");
}

TEST_F(HostileRequestsTest, ARefusedDeathNamesTheEventItLeavesStored) {
  // A player's back-dated kill was refused with "Nothing was changed." while its
  // event and headline, stored a step before, stood on the public pages.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2);
  const CgiAnswer early =
      made(player, "add-event",
           "pass=3&headline=" + formEncode("[P1] got [P2] earlier") +
               "&active=on&visible=on&event-time=" + formEncode("1-6-2026 9:00:00") +
               "&assassin0=" + a1 + "&pseudonym0=" + ref("Pseudonym", 1) + "&assassin1=" + a2);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(early.page, m, std::regex("name=\"eventsig\" value=\"([0-9a-f.]+)\"")));
  const std::string signature = m[1].str();
  ASSERT_EQ(sql("SELECT eid FROM " + t("_events") + " WHERE headline LIKE '%earlier'"), "10\n");
  const std::string before = allTables();
  // Bob's assassin takes part in "kill" at 10:00, after this event.
  const CgiAnswer refused =
      umpire({"add-event",
              "pass=4&submit=Add+Death&event=" + ref("Event", 10) + "&eventsig=" + signature +
                  "&killer=" + a1 + "&victim=" + a2,
              player});
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_NE(refused.page.find(
                "<h3>Add a new event</h3>\n<p>\n   assassin #2 takes part in an event after this "
                "one (1-6-2026 10:00:00): a death you add cannot come before its victim's later "
                "events. The death was not added. The event stays stored as it was, with its "
                "headline and without this death: [1-6-2026 9:00:00] Owl got assassin #2 "
                "earlier.\n</p>\n<p>\n   Add another death below, or end with No More Deaths. "
                "You can change its headline with Edit Event; only the umpire can change "
                "anything else of it or take it off the pages.\n</p>\n"),
            std::string::npos)
      << refused.page;
  EXPECT_EQ(refused.page.find("Nothing was changed"), std::string::npos);
  EXPECT_EQ(allTables(), before);
  // The dialogue goes on from there: the same event's Add Death form, signed as before.
  FormFields form(refused.page);
  EXPECT_EQ(form.target, "umpire.cgi?add-event");
  EXPECT_EQ(form.get("event"), "__::oxmere.Event(10)");
  EXPECT_EQ(form.get("eventsig"), signature);
  EXPECT_EQ(xmlProblems(refused.page), "");
}

TEST_F(HostileRequestsTest, ATextCannotGrowThePagesPastItsLimitOnceFilled) {
  // One player made the public pages 158 times larger than what they typed: a
  // 100-character pseudonym, then reports of "[P1]" 16,383 times (65,532 bytes
  // each) grew news02.xml to 103 MB. A text is now refused when the pages would
  // fill it past its limit, and one that grew later (a pseudonym renamed longer)
  // is filled only up to it.
  const std::string a1 = ref("Assassin", 1), own = ref("Event", 9);
  const std::string longName(100, 'L'), renamed(100, 'M');
  std::string wolves;
  for (int i = 0; i < 100; ++i) wolves += "\U0001F43A";
  for (const std::string& name : {longName, std::string("Q"), wolves})
    made(player, "add-pseudonym", "submit=Add&pseudonym=" + formEncode(name) + "&assassin=" + a1);
  ASSERT_EQ(sql("SELECT psid, CHAR_LENGTH(pseudonym), LENGTH(pseudonym) FROM " + t("_pseudonyms") +
                " WHERE psid > 3 ORDER BY psid"),
            "4\t100\t100\n5\t1\t1\n6\t100\t400\n");
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  auto rowUnder = [&](int psid) {
    return "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", psid);
  };
  const std::string byAlice = "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=";
  const std::string again =
      " Nothing was changed. What you entered is below: shorten it and submit it again.";
  // Alice is dead at 12:00, so the pages colour her "deadN": each [P1] is her name
  // between <colour type="deadN"> (21 bytes) and </colour> (9).
  const std::vector<Case> cases = {
      {"Alice takes part under the long pseudonym", false, "change-participant-pseudonym",
       rowUnder(4), "Pseudonym Successfully Changed.", true},
      {"a report of [P1] 16,383 times under a 100-character pseudonym", false, "add-report",
       byAlice + ref("Pseudonym", 4) + "&report=" + formEncode(repeated("[P1]", 16383)),
       "Report text is too long once its placeholders are filled as the pages fill them: "
       "2129790 bytes, at most 65535." +
           again,
       false},
      {"a report of a few dozen placeholders", false, "add-report",
       byAlice + ref("Pseudonym", 4) + "&report=" + formEncode(repeated("[P1] met [p0]. ", 40)),
       "Report/Comment Successfully Added", true},
      // A name of 100 characters of four bytes each.
      {"Alice takes part under the wolves", false, "change-participant-pseudonym", rowUnder(6),
       "Pseudonym Successfully Changed.", true},
      {"a headline of their name ten times", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode(repeated("[p1]", 10)),
       "Event updated.", true},
      {"a headline of their coloured name ten times", false, "edit-event",
       "update=true&event=" + own + "&headline=" + formEncode(repeated("[P1]", 10)),
       "Headline is too long once its placeholders are filled as the pages fill them: 4300 "
       "bytes, at most 4096." +
           again,
       false},
      // A report near its limit under the pseudonym "Q": 2,000 [P1] of 31 bytes.
      {"Alice takes part as Q", false, "change-participant-pseudonym", rowUnder(5),
       "Pseudonym Successfully Changed.", true},
      {"a report near its limit", false, "add-report",
       byAlice + ref("Pseudonym", 5) + "&report=" + formEncode(repeated("[P1]", 2000)),
       "Report/Comment Successfully Added", true},
      {"Q renamed to 100 characters", false, "edit-pseudonym",
       "pass=3&pseudonym=" + ref("Pseudonym", 5) + "&value=" + renamed, "Pseudonym Updated", true},
  };
  expectCases(cases);
  // The renamed pseudonym would fill that report to 260,000 bytes: the page fills
  // its placeholders while the text stays within 65,535 and leaves the rest.
  const CgiAnswer published = umpire({"generate-pages", "confirm=true", root});
  ASSERT_NE(published.page.find("The pages are available"), std::string::npos) << published.page;
  const std::string news = testsupport::readFile(gameDir + "/pages/news00.xml");
  const size_t cut = news.find("</colour>[P1]");
  ASSERT_NE(cut, std::string::npos) << news.substr(0, 2000);
  const size_t open = news.rfind("<text>", cut) + 6;
  const std::string filled = news.substr(open, news.find("</text>", open) - open);
  EXPECT_LE(filled.size(), 65535u);
  EXPECT_GT(filled.size(), 65535u - 130);
  EXPECT_NE(filled.find(renamed + "</colour>[P1]"), std::string::npos);
  EXPECT_EQ(filled.substr(filled.size() - 8), "[P1][P1]");
  EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/pages/news00.xml"), "");
}

TEST_F(HostileRequestsTest, NoPageAPlayerOpensShowsAnotherPlayersPseudonym) {
  // add-event's list names every player's assassin by real name and number, and
  // edit-event then showed "assassin #2 as Crow", and filled headlines showed
  // "[P2] ([N2])" as "Crow (Bob Brand)": together, everyone's pseudonyms. Every page
  // a player can open is walked here, and none may show Bob's or Carol's.
  const std::string a1 = ref("Assassin", 1), a2 = ref("Assassin", 2), a3 = ref("Assassin", 3);
  const std::string own = ref("Event", 9), kill = ref("Event", 7);
  for (const auto& [assassin, pseudonym] : {std::pair{a2, 2}, std::pair{a3, 3}}) {
    made(root, "change-participant-pseudonym",
         "pass=3&event=" + own + "&assassin=" + assassin +
             "&pseudonym=" + ref("Pseudonym", pseudonym));
  }
  made(root, "add-report",
       "pass=3&event=" + own + "&assassin=" + a2 + "&pseudonym=" + ref("Pseudonym", 2) +
           "&report=" + formEncode("[P2] was there"));
  made(player, "add-report",
       "pass=3&event=" + own + "&assassin=" + a1 + "&pseudonym=" + ref("Pseudonym", 1) +
           "&report=Mine");
  const std::string headline = "[P1] met [P2] ([N2], [L2]) and [p3] [n3] [l3]";
  made(player, "edit-event", "update=true&event=" + own + "&headline=" + formEncode(headline));
  made(root, "edit-event",
       "update=true&event=" + kill + "&headline=" + formEncode(headline) +
           "&time=" + formEncode("1-6-2026 10:00:00") + "&active=on&visible=on");
  // The umpire sees every name, as the pages do.
  const CgiAnswer umpires = umpire({"edit-event,9", "", root});
  // (The pseudonyms were gained after June, so the lists at the events' time are empty.)
  EXPECT_NE(umpires.page.find("Owl met Crow (Bob Brand, ) and Wren Carol Cole"), std::string::npos)
      << umpires.page;

  struct Step {
    std::string query, body;
  };
  const std::vector<Step> steps = {
      {"", ""},
      {"add-event", ""},
      {"add-event-with-report", ""},
      {"add-event", "pass=2&assassins=" + a1 + "&assassins=" + a2 + "&assassins=" + a3},
      {"add-event", "pass=3&headline=" + formEncode(headline) + "&active=on&visible=on" +
                        "&event-time=" + formEncode("1-6-2026 9:30:00") + "&assassin0=" + a1 +
                        "&pseudonym0=" + ref("Pseudonym", 1) + "&assassin1=" + a2 +
                        "&assassin2=" + a3},
      {"edit-event", ""},
      {"edit-event,9", ""},
      {"edit-event", "event=" + own},
      {"add-participant", ""},
      {"add-participant,9", ""},
      {"add-participant", "pass=2&event=" + own + "&assassin=" + a2},
      {"change-participant-pseudonym", ""},
      {"change-participant-pseudonym,9", ""},
      {"change-participant-pseudonym", "pass=1&event=" + own},
      {"change-participant-pseudonym,9,1", ""},
      {"add-report", ""},
      {"add-report,9", ""},
      {"add-report,7", ""},
      {"add-report", "pass=2&event=" + own + "&assassin=" + a1},
      {"add-report", "pass=2&event=" + kill + "&assassin=" + a1},
      {"edit-report", ""},
      {"edit-report,2", ""},
      {"edit-report", "pass=2&report=" + ref("Report", 2)},
      {"add-pseudonym", ""},
      {"add-pseudonym,1", ""},
      {"edit-pseudonym", ""},
      {"edit-pseudonym,1", ""},
      {"change-password", ""},
  };
  int refused = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.query + " " + step.body);
    const CgiAnswer a = umpire({step.query, step.body, player});
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(a.page.find("Request Failed"), std::string::npos) << a.page;
    refused += a.page.find("Nothing was changed") != std::string::npos;
    for (const char* theirs : {"Crow", "Wren"})
      EXPECT_EQ(a.page.find(theirs), std::string::npos) << theirs << "\n" << a.page;
  }
  // Only adding Bob again to the event he is in is refused.
  EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace oxmere
