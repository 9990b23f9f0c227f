// Forms of the real umpire.cgi posted more than once: every form that changes the
// game, sent a second time with the same token (Reload, Back and submit, a double
// click, two at once), does nothing more; a form made for an earlier log-in comes
// back filled instead of losing what was typed; and the update-state rounds end.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "store/DatabaseBackend.h"
#include "support/PageSetFaults.h"
#include "web/FormFields.h"
#include "web/RequestValues.h"
#include "web/umpirecgi.h"

namespace oxmere {
namespace {

std::string ref(const std::string& cls, int id) {
  return "__::oxmere." + cls + "(" + std::to_string(id) + ")";
}
std::string enc(const std::string& cls, int id) { return formEncode(ref(cls, id)); }

const std::string kDone = std::string("<p>\n   ") + umpirecgi::kDoneAlreadyLine + "\n</p>\n";
const std::string kGoOn = std::string("<p>\n   ") + umpirecgi::kDoneGoOnLine + "\n</p>\n";
const std::string kAgain = std::string("<p>\n   ") + umpirecgi::kFormAgainLine + "\n</p>\n";
const std::string kTooOld = std::string("<p>\n   ") + umpirecgi::kTooOldLine + "\n</p>\n";

// The environment that runs a program with its clock moved by `offset` ("+9h"),
// through faketime's library.
std::map<std::string, std::string> clockMoved(const std::string& offset) {
  std::vector<std::filesystem::path> places = {"/usr/lib/faketime/libfaketime.so.1"};
  for (const auto& arch : std::filesystem::directory_iterator("/usr/lib"))
    places.push_back(arch.path() / "faketime" / "libfaketime.so.1");
  for (const auto& library : places)
    if (std::filesystem::exists(library))
      return {{"LD_PRELOAD", library.string()},
              {"FAKETIME", offset},
              // The client library's waits keep real time, and the files' times
              // stay as written, as when the hours really pass.
              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
              {"NO_FAKE_STAT", "1"}};
  ADD_FAILURE() << "faketime is not installed (scripts/install-deps.sh installs it)";
  return {};
}

// The files of the used marks in the game folder `dir`.
std::vector<std::string> markFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/.form-marks.d", ec))
    if (e.path().filename() != "swept") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The statement number at which the request, run once with the fault library's
// log, first sends a statement beginning with `start`; 0 when it sends none.
int firstStatement(const std::string& log, const std::string& start) {
  for (const std::string& line : testsupport::linesOf(log)) {
    if (!line.starts_with("sql ")) continue;
    const size_t blank = line.find(' ', 4);
    if (line.compare(blank + 1, start.size(), start) == 0)
      return std::stoi(line.substr(4, blank - 4));
  }
  return 0;
}

// Competency deadlines are compared with the wall clock: these are long past.
const int64_t kMade = Tools::unFormatTime("1-1-2020 12:00:00");
const int64_t kPast = Tools::unFormatTime("1-2-2020 12:00:00");

// Alice (player 2) plays assassin 1 with the pseudonym "Nightshade" (1), Bob
// (player 3) assassin 2, Cat (player 4, no password) assassin 3. Event 2 "meets":
// Alice (no pseudonym) and Bob, with Alice's report 1. Every rule plugin with web
// forms is loaded: wanted (event questions), stats (an assassin question,
// update-stats), passwords, competency (update-state).
class OneTimeFormsTest : public UmpireTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"wanted\" class=\"oxmere.watermelon.Watermelon\"></plugin>"
           "<plugin name=\"stats\" class=\"oxmere.stracciatella.Stracciatella\"></plugin>"
           "<plugin name=\"pw\" class=\"oxmere.peach.Peach\"></plugin>"
           "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"deadline-at\">Deadline: </property>"
           "<property name=\"incompetent\">Incompetent.</property>"
           "<property name=\"default-extension\">7</property>"
           "<property name=\"warning\">2</property></plugin>";
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    addPlayerRow("Bob Brand", "bob@example.org", "bobpw");
    sql("INSERT INTO " + t("_players") + " (name, email) VALUES ('Cat Cole', 'cat@example.org')");
    carrier = new Event();
    carrier->setEventTime(kMade);
    carrier->setActive(true);
    for (int pid : {2, 3, 4}) {
      auto* a = new Assassin();
      a->setPlayer(Player::getByPid(pid));
      carrier->addStateChange(new AssassinActivation(a));
      assassins.push_back(a);
    }
    auto* nightshade = new Pseudonym();
    nightshade->setValue("Nightshade");
    carrier->addStateChange(new PseudonymGain(assassins[0], nightshade));
    auto* meets = new Event();
    meets->setHeadline("[N1] meets [N2]");
    meets->setEventTime(Tools::unFormatTime("1-1-2026 10:00:00"));
    meets->setActive(true);
    meets->setVisible(true);
    meets->setParticipant(1, assassins[0], nullptr);
    meets->setParticipant(2, assassins[1], nullptr);
    auto* report = new Report();
    report->setAssassin(assassins[0]);
    report->setText("I won");
    meets->addReport(report);
    DatabaseBackend::commitAll();
    ASSERT_EQ(meets->getId(), 2);
    ASSERT_EQ(report->getId(), 1);
    root = cookieHeader(logIn(kRoot, kRootPassword));
    alice = cookieHeader(logIn(kPlayer, kPlayerPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(alice.empty());
  }

  // The number of the statement with which Alice's post of add-pseudonym for her
  // assassin (its first write: an INSERT in the road's own last transaction) is
  // sent, from a run of such a post whose rows are then taken out again, so that
  // the next post sends the same statements.
  int firstWriteOfPseudonymPost() {
    std::string changes = sql("SELECT COALESCE(MAX(scid), 0) FROM " + t("_statechanges"));
    changes.erase(changes.find('\n'));
    const std::string log = testsupport::makeTempDir("statements") + "/log";
    CgiRequest counted(
        "add-pseudonym",
        withToken("add-pseudonym", alice,
                  "assassin=" + enc("Assassin", 1) + "&pseudonym=Counted&submit=Add"),
        alice);
    counted.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}});
    EXPECT_NE(umpire(counted).page.find("Pseudonym Added."), std::string::npos);
    sql("DELETE FROM " + t("_statechanges") + " WHERE scid > " + changes);
    sql("DELETE FROM " + t("_pseudonyms") + " WHERE pseudonym = 'Counted'");
    const int insert = firstStatement(log, "INSERT");
    EXPECT_GT(insert, firstStatement(log, "START TRANSACTION"));
    EXPECT_LT(insert, firstStatement(log, "COMMIT"));
    return insert;
  }

  // Every row of the game, as the server's checksums of the tables.
  std::string everything() {
    std::string tables;
    for (const char* table : {"_players", "_assassins", "_pseudonyms", "_events",
                              "_eventparticipants", "_reports", "_statechanges"})
      tables += (tables.empty() ? "" : ", ") + t(table);
    return sql("CHECKSUM TABLE " + tables);
  }
  // A body as a form of the program for `query` would post it, its token fixed.
  std::string withToken(const std::string& query, const std::string& cookie,
                        const std::string& body) {
    return "formtoken=" + formTokenFor(gameDir, CgiRequest(query, "", cookie)) + "&" + body;
  }
  // The form of a page, to post back with the page's own token.
  static FormFields formOf(const CgiAnswer& page) {
    EXPECT_EQ(page.formTokens.size(), 1u) << page.page;
    FormFields form(page.page);
    if (!page.formTokens.empty()) form.set("formtoken", page.formTokens[0]);
    return form;
  }
  // Bob's assassin (#2) chosen as killed by Alice's (#1) on an Add Death form.
  static void chooseBobKilledByAlice(FormFields& form) {
    form.set("victim", ref("Assassin", 2));
    form.set("killer", ref("Assassin", 1));
    form.press("Add Death");
  }
  // Alice's add-event up to its Add Death step (the event "Ambush", her assassin and
  // Bob's), that death chosen and not yet sent.
  FormFields alicesAddDeath() {
    FormFields death = formOf(umpire(
        {"add-event",
         withToken("add-event", alice,
                   "pass=3&assassin0=" + enc("Assassin", 1) + "&nopseud0=on&assassin1=" +
                       enc("Assassin", 2) + "&event-time=" + formEncode("1-1-2026 12:00:00") +
                       "&headline=Ambush&active=on&visible=on"),
         alice}));
    chooseBobKilledByAlice(death);
    return death;
  }

  // The assassin was made competent with a deadline long past: update-state asks
  // to make them incompetent.
  void deadlinePassed(Assassin* assassin) {
    auto* late = new Event();
    late->setEventTime(kMade);
    late->setActive(true);
    late->addStateChange(new PluginStateChange(assassin, "competency", "competent", "true"));
    late->addStateChange(
        new PluginStateChange(assassin, "competency", "competency", std::to_string(kPast)));
    DatabaseBackend::commitAll();
  }

  Event* carrier = nullptr;
  std::vector<Assassin*> assassins;
  std::string root, alice;
};

TEST_F(OneTimeFormsTest, EveryFormThatChangesTheGameActsOnceWhenPostedTwice) {
  // Reload and Back-and-submit repeated the command: two Death rows for one
  // victim, two identical reports, "AKA Mr Stripes AKA Mr Stripes", a plugin
  // change stored twice, a second random password.
  struct Case {
    const char* what;
    std::function<CgiRequest()> request;  // the post, with its token
    // A step of a longer dialogue: the second post's page goes on to the next one.
    bool goesOn = false;
  };
  auto fixed = [this](const std::string& query, const std::string& body,
                      const std::string& cookie = "") {
    return [=, this] {
      const std::string who = cookie.empty() ? root : cookie;
      return CgiRequest(query, withToken(query, who, body), who);
    };
  };
  // Forms whose questions are identified on the page that shows them.
  auto shown = [this](const std::string& query, const std::string& body,
                      const std::function<void(FormFields&)>& answer) {
    return [=, this] {
      FormFields form = formOf(umpire({query, body, root}));
      answer(form);
      return CgiRequest(form.query(), form.body(), root);
    };
  };
  const std::string now = formEncode("1-1-2026 12:00:00");
  Case cases[] = {
      {"add-player",
       fixed("add-player",
             "name=Eve+Eden&email=eve%40example.org&college=Town&water=No+Water&address=&notes="
             "&submit=Add")},
      {"add-player-with-assassin",
       fixed("add-player-with-assassin",
             "name=Fay+Fox&email=fay%40example.org&college=Town&water=No+Water&address=&notes="
             "&submit=Add"),
       true},
      {"add-assassin",
       fixed("add-assassin", "pass=2&player=" + enc("Player", 3) + "&active=on&pseudonym=Kite"),
       true},
      {"add-assassin's questions",
       shown("add-assassin", "pass=2&player=" + enc("Player", 4) + "&active=on",
             [](FormFields& f) { f.set("::stats/Check/0", "on"); }),
       true},
      {"edit-assassin",
       fixed("edit-assassin", "update=true&assassin=" + enc("Assassin", 2) +
                                  "&name=Bob+Brand&email=bob%40example.org&active=on")},
      {"edit-assassin's manual value",
       fixed("edit-assassin", "setproperty=true&assassin=" + enc("Assassin", 1) +
                                  "&plugin=wanted&variable=crime&value=Theft")},
      {"add-pseudonym",
       fixed("add-pseudonym", "assassin=" + enc("Assassin", 1) + "&pseudonym=Mr+Stripes&submit=Add",
             alice)},
      {"edit-pseudonym",
       fixed("edit-pseudonym", "pass=3&pseudonym=" + enc("Pseudonym", 1) + "&value=Belladonna")},
      {"add-event", fixed("add-event", "pass=3&assassin0=" + enc("Assassin", 1) +
                                           "&nopseud0=on&event-time=" + now +
                                           "&headline=Coffee&active=on&visible=on"),
       true},
      {"add-event-with-report",
       fixed("add-event-with-report", "pass=3&assassin0=" + enc("Assassin", 2) +
                                          "&nopseud0=on&event-time=" + now +
                                          "&headline=Tea&active=on&visible=on"),
       true},
      {"add-event's Add Death",
       fixed("add-event", "pass=4&event=" + enc("Event", 2) + "&victim=" + enc("Assassin", 2) +
                              "&killer=" + enc("Assassin", 1) + "&submit=Add+Death"),
       true},
      {"add-event's questions",
       shown("add-event", "pass=4&event=" + enc("Event", 2) + "&submit=No+More+Deaths",
             [](FormFields& f) { f.set("::wanted/Check/2", "on"); }),
       true},
      {"add-participant",
       fixed("add-participant", "pass=3&event=" + enc("Event", 2) +
                                    "&assassin=" + enc("Assassin", 3) + "&nopseud=on")},
      {"change-participant-pseudonym",
       fixed("change-participant-pseudonym", "pass=3&event=" + enc("Event", 2) +
                                                 "&assassin=" + enc("Assassin", 1) +
                                                 "&pseudonym=" + enc("Pseudonym", 1))},
      {"add-report", fixed("add-report",
                           "pass=3&event=" + enc("Event", 2) + "&assassin=" + enc("Assassin", 1) +
                               "&nopseud=on&report=Seen+at+the+gate",
                           alice)},
      {"edit-report",
       fixed("edit-report", "pass=3&report=" + enc("Report", 1) + "&nopseud=on&text=I+won+twice")},
      {"edit-event",
       fixed("edit-event",
             "update=true&event=" + enc("Event", 2) +
                 "&headline=Renamed&time=1-1-2026+10%3A00%3A00&active=on&visible=on")},
      {"update-state's answers", shown("update-state", "confirm=true", [](FormFields&) {}), true},
      {"update-stats", fixed("update-stats", "confirm=true&submit=Update+Stats")},
      {"set-password",
       fixed("set-password", "newuser=" + enc("Player", 3) + "&newpw=&submit=Random+Password")},
      {"issue-passwords", fixed("issue-passwords", "submit=Issue+Passwords")},
  };
  // Alice's deadline has passed: update-state asks to make her incompetent.
  deadlinePassed(assassins[0]);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiRequest post = c.request();
    const std::string before = everything();
    const CgiAnswer first = umpire(post);
    ASSERT_EQ(first.status, 0) << first.err << first.page;
    ASSERT_EQ(first.page.find(kDone), std::string::npos) << first.page;
    const std::string after = everything();
    ASSERT_NE(after, before) << first.page;
    const CgiAnswer second = umpire(post);
    ASSERT_EQ(second.status, 0) << second.err << second.page;
    EXPECT_NE(second.page.find(pageHead(post.query) + (c.goesOn ? kGoOn : kDone)),
              std::string::npos)
        << second.page;
    EXPECT_EQ(xmlProblems(second.page), "");
    EXPECT_EQ(everything(), after);
  }
  // change-password: the second post no longer has a log-in (the password it was
  // made with is gone) and changes nothing either.
  const std::string body =
      withToken("change-password", alice,
                "oldpw=alicepw&newpw=longer+pw+9&newpw2=longer+pw+9&submit=Change");
  ASSERT_NE(umpire({"change-password", body, alice}).page.find("Password change succeeded."),
            std::string::npos);
  const std::string after = everything();
  EXPECT_NE(umpire({"change-password", body, alice}).page.find("Please log in."),
            std::string::npos);
  EXPECT_EQ(everything(), after);
}

TEST_F(OneTimeFormsTest, TwoPostsOfOneFormSentTogetherActOnce) {
  // Two identical posts released at the same moment both wrote their report.
  const std::string body =
      withToken("add-report", root,
                "pass=3&event=" + enc("Event", 2) + "&assassin=" + enc("Assassin", 2) +
                    "&nopseud=on&report=Both+at+once");
  constexpr int kPosts = 4;
  std::barrier start(kPosts);
  std::vector<CgiAnswer> answers(kPosts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPosts; ++i) {
    threads.emplace_back([&, i] {
      const UmpireCall call = umpireCall(gameDir, {"add-report", body, root});
      start.arrive_and_wait();
      answers[i] = splitAnswer(testsupport::runProgram(call.argv, call.body, call.env, gameDir));
    });
  }
  for (std::thread& t : threads) t.join();
  int added = 0, done = 0;
  for (const CgiAnswer& a : answers) {
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    added += a.page.find("Report/Comment Successfully Added") != std::string::npos;
    done += a.page.find(kDone) != std::string::npos;
  }
  EXPECT_EQ(added, 1);
  EXPECT_EQ(done, kPosts - 1);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports") + " WHERE text = 'Both at once'"), "1\n");
}

TEST_F(OneTimeFormsTest, EachFormShownHasItsOwnMarkAndAFailedPostLeavesItUnused) {
  // Two tabs holding the same form: each may be sent once.
  FormFields tab1 = formOf(umpire({"add-pseudonym,1", "", root}));
  FormFields tab2 = formOf(umpire({"add-pseudonym,1", "", root}));
  ASSERT_NE(tab1.get("formtoken"), tab2.get("formtoken"));
  // Two texts: one assassin never holds two pseudonyms alike.
  tab1.set("pseudonym", "Owl");
  tab2.set("pseudonym", "Lark");
  for (FormFields* tab : {&tab1, &tab2})
    EXPECT_NE(umpire({tab->query(), tab->body(), root}).page.find("Pseudonym Added."),
              std::string::npos);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_pseudonyms") +
                " WHERE pseudonym IN ('Owl', 'Lark')"),
            "2\n");
  EXPECT_NE(umpire({tab1.query(), tab1.body(), root}).page.find(kDone), std::string::npos);

  // A post that fails before its commit stores nothing and leaves the form as it
  // was: sent again, mended, it acts.
  const std::string before = everything();
  const std::string token = formTokenFor(gameDir, CgiRequest("add-event", "", root));
  const std::string event = "formtoken=" + token + "&pass=3&assassin0=" + enc("Assassin", 1) +
                            "&nopseud0=on&headline=Late&active=on&visible=on&event-time=";
  const CgiAnswer failed = umpire({"add-event", event + "not+a+time", root});
  EXPECT_EQ(failed.page.find("Add Death"), std::string::npos) << failed.page;
  EXPECT_EQ(everything(), before);
  const CgiAnswer mended = umpire({"add-event", event + formEncode("1-1-2026 12:00:00"), root});
  EXPECT_NE(mended.page.find("Add Death"), std::string::npos) << mended.page;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events") + " WHERE headline = 'Late'"), "1\n");
}

TEST_F(OneTimeFormsTest, AFormOfAnEarlierLogInComesBackFilledAndActsOnlyWhenSentAgain) {
  // A form whose token no longer fit (another tab logged in again, the log-in
  // ended) was refused, and what the user had typed was lost.
  const CgiAnswer open = umpire(
      {"add-report", "pass=2&event=" + enc("Event", 2) + "&assassin=" + enc("Assassin", 1), alice});
  FormFields typed = formOf(open);
  typed.set("nopseud", "on");
  const std::string text = "Seen at the gate & <b>run</b>\r\nSecond line";
  typed.set("report", text);
  // The same command opened in a second tab of the same log-in: a form of its own.
  FormFields other_tab = formOf(umpire(
      {"add-report", "pass=2&event=" + enc("Event", 2) + "&assassin=" + enc("Assassin", 1), alice}));
  other_tab.set("nopseud", "on");
  other_tab.set("report", text);
  const std::string before = everything();

  // Another tab logs in again: the form's log-in is no longer this browser's.
  const std::string relogged = cookieHeader(logIn(kPlayer, kPlayerPassword));
  // The form is shown again from the layout its token carries: an altered layout
  // (it could put markup of its own into the page) is no form of the program's.
  FormFields altered = typed;
  std::string token = typed.get("formtoken");
  token.back() = token.back() == '0' ? '1' : '0';
  altered.set("formtoken", token);
  const CgiAnswer refused = umpire({altered.query(), altered.body(), relogged});
  EXPECT_NE(std::find(refused.headers.begin(), refused.headers.end(), "Status: 403 Forbidden"),
            refused.headers.end())
      << refused.page;
  const CgiAnswer again = umpire({typed.query(), typed.body(), relogged});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.cookies().empty());
  EXPECT_EQ(xmlProblems(again.page), "");
  EXPECT_NE(again.page.find(pageHead("add-report") + kAgain +
                            "<form action='umpire.cgi?add-report' method='post'>"),
            std::string::npos)
      << again.page;
  EXPECT_NE(again.page.find("<td>Report:</td>\n      <td><textarea name='report' cols='80' "
                            "rows='25'>Seen at the gate &amp; &lt;b&gt;run&lt;/b&gt;\r\nSecond "
                            "line</textarea></td>"),
            std::string::npos)
      << again.page;
  EXPECT_NE(again.page.find("<td>Use Real Name</td>\n      <td><input type='checkbox' "
                            "name='nopseud' checked='checked' /></td>"),
            std::string::npos);
  EXPECT_NE(again.page.find("<input type=\"hidden\" name=\"event\" value=\"" + ref("Event", 2)),
            std::string::npos);
  EXPECT_NE(again.page.find("<input type='submit' name='submit' value='Add' />"),
            std::string::npos);
  EXPECT_EQ(everything(), before);

  // Sent again from that page, it acts once.
  FormFields resent = formOf(again);
  resent.set("report", text);
  EXPECT_NE(umpire({resent.query(), resent.body(), relogged})
                .page.find("Report/Comment Successfully Added"),
            std::string::npos);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports") + " WHERE text LIKE 'Seen at the gate%'"),
            "1\n");
  EXPECT_NE(umpire({resent.query(), resent.body(), relogged}).page.find(kDone), std::string::npos);
  // The form shown again carried the first one's mark: sent once more, the first
  // form is acted on already. It was shown again, and its page stored a second
  // report, each time it was sent.
  const CgiAnswer first = umpire({typed.query(), typed.body(), relogged});
  EXPECT_NE(first.page.find(kDone), std::string::npos) << first.page;
  EXPECT_EQ(first.page.find(kAgain), std::string::npos) << first.page;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports") + " WHERE text LIKE 'Seen at the gate%'"),
            "1\n");

  // The log-in ended (no cookie any more): the log-in page carries the form along,
  // and once logged in the user gets it back filled, not acted on.
  const std::string reports = sql("SELECT COUNT(*) FROM " + t("_reports"));
  const CgiAnswer login = umpire({other_tab.query(), other_tab.body(), ""});
  ASSERT_NE(login.page.find("Please log in."), std::string::npos) << login.page;
  EXPECT_NE(login.page.find("<input type=\"hidden\" name=\"report\" value=\"Seen at the gate "
                            "&amp; &lt;b&gt;run&lt;/b&gt;\r\nSecond line\" />"),
            std::string::npos)
      << login.page;
  EXPECT_EQ(login.formTokens, std::vector<std::string>{other_tab.get("formtoken")});
  // What the log-in form posts: what it carries, and the address and password typed.
  FormFields loginForm = other_tab;
  loginForm.set("authlogin", "true");
  loginForm.set("authuser", kPlayer);
  loginForm.set("authpw", kPlayerPassword);
  loginForm.set("submit", "Log In");
  const CgiAnswer loggedIn = umpire({"add-report,", loginForm.body(), ""});
  EXPECT_EQ(loggedIn.cookies().size(), 3u);
  EXPECT_NE(loggedIn.page.find(kAgain), std::string::npos) << loggedIn.page;
  EXPECT_NE(loggedIn.page.find("rows='25'>Seen at the gate &amp;"), std::string::npos);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports")), reports);

  // Logged in as someone else, the form is not theirs: refused, as before.
  loginForm.set("authuser", kRoot);
  loginForm.set("authpw", kRootPassword);
  const CgiAnswer other = umpire({"add-report,", loginForm.body(), ""});
  EXPECT_NE(other.page.find("This form was not made for your log-in"), std::string::npos)
      << other.page;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_reports")), reports);

  // A post without any token of the program's still carries nothing to the log-in.
  CgiRequest foreign{"add-report", "pass=3&event=" + enc("Event", 2) + "&report=x", ""};
  foreign.withToken = false;
  EXPECT_FALSE(FormFields(umpire(foreign).page).has("report"));
}

TEST_F(OneTimeFormsTest, WithoutCGISoAFinishedCommandOffersAButtonThatKeepsTheLogIn) {
  // Without CGI.so the Refresh loaded the next page without the log-in, and the
  // user landed on "Please log in." as if thrown out.
  const CgiAnswer in = umpire({"", "authuser=" + formEncode(kRoot) +
                                       "&authpw=" + formEncode(kRootPassword) + "&authlogin=true"},
                              false);
  const std::string login =
      "authuser=" + formEncode(kRoot) + "&authpw=" + formEncode(FormFields(in.page).get("authpw"));
  const CgiAnswer added = umpire(
      {"add-pseudonym", login + "&assassin=" + enc("Assassin", 2) + "&pseudonym=Wren&submit=Add"},
      false);
  ASSERT_NE(added.page.find("Pseudonym Added."), std::string::npos) << added.page;
  for (const std::string& h : added.headers) EXPECT_EQ(h.rfind("Refresh", 0), std::string::npos);
  const size_t from = added.page.find("Pseudonym Added.");
  FormFields button(added.page.substr(from, added.page.find("</form>", from) - from));
  EXPECT_EQ(button.target, "umpire.cgi?edit-assassin,2");
  EXPECT_EQ(button.names(), (std::vector<std::string>{"authpw", "authuser"}));
  EXPECT_NE(added.page.find(std::string("<input type='submit' value='") + web::kContinueLabel +
                            "' />\n</p>\n</form>\n"),
            std::string::npos)
      << added.page;
  EXPECT_EQ(xmlProblems(added.page), "");
  const CgiAnswer next = umpire({button.query(), button.body()}, false);
  EXPECT_NE(next.page.find("Edit the assassin details."), std::string::npos) << next.page;

  // With CGI.so the header stays, and no button.
  const CgiAnswer withSo = umpire(
      {"add-pseudonym", "assassin=" + enc("Assassin", 2) + "&pseudonym=Lark&submit=Add", root});
  EXPECT_NE(std::find(withSo.headers.begin(), withSo.headers.end(),
                      "Refresh: 2; URL=umpire.cgi?edit-assassin,2"),
            withSo.headers.end());
  EXPECT_EQ(withSo.page.find(web::kContinueLabel), std::string::npos);
}

TEST_F(OneTimeFormsTest, OnlyTheUmpireIsOfferedTheActingTime) {
  // Players were shown the "Run at time" form, which does nothing for them.
  EXPECT_EQ(umpire({"", "", alice}).page.find("Run at time"), std::string::npos);
  EXPECT_NE(umpire({"", "", root}).page.find("Run at time"), std::string::npos);
}

TEST_F(OneTimeFormsTest, ADeclinedQuestionStaysAnsweredSoUpdateStateEnds) {
  // Once the game changed between two rounds and the umpire declined a question,
  // the rounds alternated for ever, each saying "1 of 1 answers were used".
  // Alice's assassin stands for the Ann, Bob's for Cat, Cat Cole's for Dan.
  int64_t at = kMade;
  auto deadline = [&](Assassin* a, int64_t when) {
    auto* e = new Event();
    e->setEventTime(at += 60000);
    e->setActive(true);
    e->addStateChange(new PluginStateChange(a, "competency", "competent", "true"));
    e->addStateChange(new PluginStateChange(a, "competency", "competency", std::to_string(when)));
    DatabaseBackend::commitAll();
  };
  Assassin* ann = assassins[0];
  Assassin* cat = assassins[1];
  Assassin* dan = assassins[2];
  deadline(ann, Tools::unFormatTime("1-1-2099 12:00:00"));
  deadline(cat, kPast);
  deadline(dan, kPast);
  auto incompetent = [this] {
    return sql("SELECT GROUP_CONCAT(assassin ORDER BY assassin) FROM " + t("_statechanges") +
               " WHERE field = 'competent' AND value = 'false'");
  };

  FormFields round1 = formOf(umpire({"update-state", "confirm=true", root}));
  ASSERT_EQ(round1.get("::competency/About/0"), ref("Assassin", cat->getId())) << round1.body();
  ASSERT_EQ(round1.get("::competency/About/1"), ref("Assassin", dan->getId()));
  // Before the umpire answers, Ann's deadline passes. Cat: no; Dan: yes.
  deadline(ann, kPast);
  round1.remove("::competency/Check/0");
  const CgiAnswer second = umpire({round1.query(), round1.body(), root});
  ASSERT_NE(second.page.find("2 of 2 answers were used"), std::string::npos) << second.page;
  EXPECT_EQ(incompetent(), std::to_string(dan->getId()) + "\n");
  FormFields round2 = formOf(second);
  EXPECT_EQ(round2.get("::competency/About/0"), ref("Assassin", ann->getId()));
  EXPECT_FALSE(round2.has("::competency/About/1"));

  // Ann: no. Cat was declined the round before and is not asked again.
  round2.remove("::competency/Check/0");
  const CgiAnswer third = umpire({round2.query(), round2.body(), root});
  EXPECT_NE(third.page.find("<p>\n   All questions asked, state updated.\n</p>\n"),
            std::string::npos)
      << third.page;
  EXPECT_EQ(third.page.find("answers were used"), std::string::npos);
  EXPECT_EQ(incompetent(), std::to_string(dan->getId()) + "\n");

  // That round applied answers that were all "no": posted again, it says so.
  EXPECT_NE(umpire({round2.query(), round2.body(), root}).page.find(kGoOn), std::string::npos);
  // A new run asks about Ann and Cat afresh.
  FormFields fresh = formOf(umpire({"update-state", "confirm=true", root}));
  EXPECT_EQ(fresh.get("::competency/About/0"), ref("Assassin", ann->getId()));
  EXPECT_EQ(fresh.get("::competency/About/1"), ref("Assassin", cat->getId()));
}

TEST_F(OneTimeFormsTest, AStepSentAgainOffersTheNextStepOfTheSameRecord) {
  // Reload after "Added kill of assassin #2" said the form was sent before and
  // offered no "No More Deaths"; opening the command again began a new event, so
  // the report of add-event-with-report had nowhere to go.
  const std::string now = formEncode("1-1-2026 12:00:00");
  auto count = [this](const std::string& what) { return sql("SELECT COUNT(*) " + what); };
  // Alice's event: step 3, then a death, each sent twice.
  const CgiRequest step3(
      "add-event-with-report",
      withToken("add-event-with-report", alice,
                "pass=3&assassin0=" + enc("Assassin", 1) +
                    "&nopseud0=on&assassin1=" + enc("Assassin", 2) + "&event-time=" + now +
                    "&headline=Ambush&active=on&visible=on"),
      alice);
  const FormFields made = formOf(umpire(step3));
  const std::string event = made.get("event"), signature = made.get("eventsig");
  ASSERT_FALSE(signature.empty()) << made.body();
  const std::string stored = everything();
  const CgiAnswer again = umpire(step3);
  EXPECT_NE(again.page.find(pageHead("add-event-with-report") + kGoOn +
                            "<h3>Add a new event</h3>\n<p>\nAdd Death, Submit Form to continue "
                            "without adding another death\n</p>\n<form "
                            "action='umpire.cgi?add-event-with-report' method='post'>"),
            std::string::npos)
      << again.page;
  EXPECT_EQ(xmlProblems(again.page), "");
  EXPECT_EQ(everything(), stored);
  FormFields deaths = formOf(again);
  EXPECT_EQ(deaths.get("event"), event);
  EXPECT_EQ(deaths.get("eventsig"), signature);
  EXPECT_EQ(deaths.get("pass"), "4");
  chooseBobKilledByAlice(deaths);
  const CgiRequest death(deaths.query(), deaths.body(), alice);
  EXPECT_NE(umpire(death).page.find("Added kill of assassin #2"), std::string::npos);
  FormFields more = formOf(umpire(death));
  EXPECT_EQ(more.get("event"), event);
  EXPECT_EQ(count("FROM " + t("_statechanges") + " WHERE class = 'oxmere.Death'"), "1\n");
  // On from there: No More Deaths, then the report, on the same event.
  more.press("No More Deaths");
  FormFields report = formOf(umpire({more.query(), more.body(), alice}));
  EXPECT_EQ(report.target, "umpire.cgi?add-report");
  EXPECT_EQ(report.get("event"), event);
  FormFields text = formOf(umpire({report.query(), report.body(), alice}));
  text.set("report", "From behind the door.");
  EXPECT_NE(
      umpire({text.query(), text.body(), alice}).page.find("Report/Comment Successfully Added"),
      std::string::npos);
  EXPECT_EQ(count("FROM " + t("_events") + " WHERE headline = 'Ambush'"), "1\n");
  EXPECT_EQ(sql("SELECT CONCAT('__::oxmere.Event(', event, ')'), text FROM " + t("_reports") +
                " WHERE rid > 1"),
            event + "\tFrom behind the door.\n");

  // The umpire hides the event meanwhile: Alice's step 3 sent again offers her
  // nothing of it any more, and says why and what she can do (it said "That record
  // is not yours", of the event she had added).
  sql("UPDATE " + t("_events") + " SET visible = 0 WHERE headline = 'Ambush'");
  const CgiAnswer hidden = umpire(step3);
  EXPECT_NE(hidden.page.find(kGoOn +
                             "<p>\n   The umpire has hidden this event, so no more deaths can be "
                             "added to it here. Nothing was changed; ask the umpire to add "
                             "them.\n</p>\n"),
            std::string::npos)
      << hidden.page;
  EXPECT_EQ(hidden.page.find("That record is not yours"), std::string::npos);
  EXPECT_TRUE(hidden.formTokens.empty()) << hidden.page;

  // The umpire's dialogues, each step sent twice: what the second page offers.
  struct Case {
    const char* what;
    std::function<CgiRequest()> post;
    std::string next;  // in the second page, after the line
    std::string refresh = "";
  };
  auto fixed = [this](const std::string& query, const std::string& body) {
    return [=, this] { return CgiRequest(query, withToken(query, root, body), root); };
  };
  // The form the first post's page shows, as posted untouched.
  auto answered = [this](const std::string& query, const std::string& body) {
    return [=, this] {
      const FormFields form = formOf(umpire({query, withToken(query, root, body), root}));
      return CgiRequest(form.query(), form.body(), root);
    };
  };
  // An event's plugin questions, answered as shown.
  auto questions = [this](const std::string& query, const std::string& body) {
    return [=, this] {
      FormFields deaths = formOf(umpire({query, withToken(query, root, body), root}));
      deaths.press("No More Deaths");
      const FormFields form = formOf(umpire({deaths.query(), deaths.body(), root}));
      return CgiRequest(form.query(), form.body(), root);
    };
  };
  const std::string step3Body = "pass=3&assassin0=" + enc("Assassin", 2) +
                                "&nopseud0=on&event-time=" + now + "&active=on&visible=on";
  const Case cases[] = {
      {"add-event's plugin answers", questions("add-event", step3Body + "&headline=Tea"),
       "<p>\n   The event's page follows.\n</p>\n", "Refresh: 2; URL=umpire.cgi?edit-event,5"},
      {"add-event-with-report's plugin answers",
       questions("add-event-with-report", step3Body + "&headline=Cake"),
       "<h3>Add a report</h3>\n<p>\n  Select Event to add report to and reporting assassin:\n"
       "</p>\n<form action='umpire.cgi?add-report' method='post'>"},
      {"add-assassin", fixed("add-assassin", "pass=2&player=" + enc("Player", 4) + "&active=on"),
       "<h3>Add a new assassin</h3>\n<p>\n   Assassin Created, Additional Questions:\n</p>\n"
       "<form action='umpire.cgi?add-assassin' method='post'>"},
      {"add-assassin's questions",
       answered("add-assassin", "pass=2&player=" + enc("Player", 4) + "&active=on"),
       "<p>\n   The assassin's page follows.\n</p>\n",
       "Refresh: 2; URL=umpire.cgi?edit-assassin,5"},
      {"add-player-with-assassin",
       fixed("add-player-with-assassin",
             "name=Gil+Gray&email=gil%40example.org&college=Town&water=No+Water&submit=Add"),
       "<h3>Add a new assassin</h3>\n<form action='umpire.cgi?add-assassin' method='post'>\n"
       "<table>\n   <tr>\n      <td>Player:</td>\n      <td>Gil Gray</td>"},
      {"update-state's answers", answered("update-state", "confirm=true"),
       "<p>\n   Let every plugin check the state and ask its questions.\n</p>\n"
       "<form action='umpire.cgi?update-state' method='post'>"},
  };
  // Cat's deadline has passed, for update-state to ask about.
  deadlinePassed(assassins[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiRequest post = c.post();
    const CgiAnswer first = umpire(post);
    ASSERT_EQ(first.page.find(kDone), std::string::npos) << first.page;
    const std::string after = everything();
    const CgiAnswer second = umpire(post);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.page.find(kGoOn + c.next), std::string::npos) << second.page;
    EXPECT_EQ(second.formTokens.size(), c.refresh.empty() ? 1u : 0u);
    EXPECT_EQ(c.refresh.empty(), std::find(second.headers.begin(), second.headers.end(),
                                           c.refresh) == second.headers.end());
    EXPECT_EQ(xmlProblems(second.page), "");
    EXPECT_EQ(everything(), after);
  }
}

TEST_F(OneTimeFormsTest, APlayerLoggedInAgainAtAddDeathStillAddsTheDeath) {
  // When a player's log-in ended at the Add Death step, the form came back after
  // the log-in, and sent as told it was refused "That record is not yours": the
  // event stayed on the pages with no death, and the player had no way to add it.
  const FormFields death = alicesAddDeath();
  const std::string relogged = cookieHeader(logIn(kPlayer, kPlayerPassword));
  const CgiAnswer again = umpire({death.query(), death.body(), relogged});
  ASSERT_NE(again.page.find(kAgain), std::string::npos) << again.page;
  FormFields resent = formOf(again);
  resent.press("Add Death");
  const CgiAnswer added = umpire({resent.query(), resent.body(), relogged});
  EXPECT_NE(added.page.find("Added kill of assassin #2 by Alice Arden"), std::string::npos)
      << added.page;
  const std::string deaths =
      "SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE class = 'oxmere.Death'";
  EXPECT_EQ(sql(deaths), "1\n");

  // Bob, with a form of his own, posts Alice's event and signature: refused.
  const std::string bob = cookieHeader(logIn("bob@example.org", "bobpw"));
  const std::string before = everything();
  const CgiAnswer stolen =
      umpire({"add-event",
              withToken("add-event", bob,
                        "pass=4&submit=Add+Death&event=" + formEncode(death.get("event")) +
                            "&eventsig=" + formEncode(death.get("eventsig")) +
                            "&victim=" + enc("Assassin", 1) + "&killer=" + enc("Assassin", 2)),
              bob});
  EXPECT_NE(stolen.page.find("That record is not yours"), std::string::npos) << stolen.page;
  EXPECT_NE(stolen.page.find("Only the player who added an event goes on to its deaths"),
            std::string::npos);
  EXPECT_EQ(everything(), before);
}

TEST_F(OneTimeFormsTest, AFormWhoseMarkCannotBeListedStoresNothing) {
  // On a full disk a posted add-assassin stored its assassin and then failed
  // ("Cannot write .form-marks"), so each post of that form stored one more.
  const std::string body = withToken(
      "add-assassin", root, "pass=2&player=" + enc("Player", 4) + "&active=on&pseudonym=Kite");
  const std::string before = everything();
  CgiRequest full("add-assassin", body, root);
  const std::string log = testsupport::makeTempDir("statements") + "/log";
  full.env = testsupport::faultEnv(
      gameDir, {{"VANTREL_FAULT_WRITE_ZERO", "/.form-marks."}, {"VANTREL_FAULT_LOG", log}});
  for (int post = 0; post < 2; ++post) {
    SCOPED_TRACE(post);
    const CgiAnswer a = umpire(full);
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(std::find(a.headers.begin(), a.headers.end(), "Status: 500 Internal Server Error"),
              a.headers.end());
    EXPECT_NE(a.page.find("Cannot write .form-marks.d: Input/output error. Nothing was stored."),
              std::string::npos)
        << a.page;
    EXPECT_EQ(everything(), before);
  }
  // The statement the mark held back was the post's first write. Listed, the mark
  // goes again when that write fails (the server gone) and nothing is stored.
  long sent = 0;
  for (const std::string& line : testsupport::linesOf(log)) sent += line.starts_with("sql ");
  ASSERT_EQ(sent % 2, 0);
  CgiRequest cut("add-assassin", body, root);
  cut.env = testsupport::faultEnv(gameDir,
                                  {{"VANTREL_FAULT_SQL_CUT", std::to_string(sent / 2 + 1)}});
  const CgiAnswer failed = umpire(cut);
  EXPECT_NE(failed.page.find("Nothing was stored."), std::string::npos) << failed.page;
  EXPECT_EQ(everything(), before);
  // Once the disk has room and the server is back, the same form acts once.
  const CgiRequest post("add-assassin", body, root);
  EXPECT_NE(umpire(post).page.find("Assassin Created"), std::string::npos);
  EXPECT_NE(umpire(post).page.find(kGoOn), std::string::npos);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_pseudonyms") + " WHERE pseudonym = 'Kite'"), "1\n");
}

TEST_F(OneTimeFormsTest, AFormWhoseCommitLostItsAnswerIsNotActedOnAgain) {
  // A post whose commit lost its answer may be stored; its form, sent again, must
  // not store it a second time (it lost its mark, as if nothing were stored).
  // add-event's headline step commits its event itself, before the request's end.
  const auto form = [this](const std::string& headline) {
    return withToken("add-event", root,
                     "pass=3&assassin0=" + enc("Assassin", 1) + "&nopseud0=on&event-time=" +
                         formEncode("1-1-2026 12:00:00") + "&headline=" + headline +
                         "&active=on&visible=on");
  };
  const std::string before = everything();
  const std::string log = testsupport::makeTempDir("statements") + "/log";
  CgiRequest counted("add-event", form("Wren"), root);
  counted.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}});
  const std::string page = umpire(counted).page;
  int commit = 0;
  for (const std::string& line : testsupport::linesOf(log))
    if (line.starts_with("sql ") && line.ends_with(" COMMIT") && commit == 0)
      commit = std::stoi(line.substr(4));
  ASSERT_GT(commit, 0) << page;
  // The game as it was, so that the next post sends the same statements.
  sql("DELETE FROM " + t("_eventparticipants") + " WHERE eid = (SELECT MAX(eid) FROM " +
      t("_events") + ")");
  sql("DELETE FROM " + t("_events") + " ORDER BY eid DESC LIMIT 1");
  ASSERT_EQ(everything(), before);
  const std::string body = form("Kite");
  CgiRequest cut("add-event", body, root);
  cut.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(commit)}});
  const std::string cutPage = umpire(cut).page;
  EXPECT_NE(cutPage.find("may be stored already"), std::string::npos) << cutPage;
  const CgiAnswer again = umpire(CgiRequest("add-event", body, root));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events") + " WHERE headline = 'Kite'"), "0\n")
      << again.page;
}

TEST_F(OneTimeFormsTest, AFormSentAgainAfterItsLifetimeStoresNothingAndShowsWhatWasTyped) {
  // Nine hours on, a report sent again from history after a new log-in came back
  // "made for an earlier log-in", and submitting that page stored it a second
  // time: its mark had been dropped after eight. The same with an add-event step.
  FormFields report = formOf(umpire({"add-report",
                                     "pass=2&event=" + enc("Event", 2) +
                                         "&assassin=" + enc("Assassin", 1),
                                     alice}));
  report.set("nopseud", "on");
  report.set("report", "Seen at the gate & <b>ran</b>\r\nby the well");
  const CgiRequest sentReport(report.query(), report.body(), alice);
  ASSERT_NE(umpire(sentReport).page.find("Report/Comment Successfully Added"), std::string::npos);
  const FormFields death = alicesAddDeath();
  const CgiRequest sentStep(death.query(), death.body(), alice);
  ASSERT_NE(umpire(sentStep).page.find("Added kill of assassin #2"), std::string::npos);
  // A form opened then and never sent is as old.
  FormFields unsent = formOf(umpire({"add-pseudonym,1", "", alice}));
  unsent.set("pseudonym", "Owl");
  const std::vector<std::string> marksThen = markFiles(gameDir);
  ASSERT_EQ(marksThen.size(), 3u);
  const std::string stored = everything();

  const std::map<std::string, std::string> later = clockMoved("+9h");
  CgiRequest in("", "authuser=" + formEncode(kPlayer) + "&authpw=" + formEncode(kPlayerPassword) +
                        "&authlogin=true");
  in.env = later;
  const std::string relogged = cookieHeader(umpire(in));
  ASSERT_FALSE(relogged.empty());
  const struct {
    const char* what;
    CgiRequest post;
    std::string shown;  // part of the table of what was typed
  } cases[] = {
      {"the report", sentReport,
       "<td>Use Real Name</td>\n      <td>ticked</td>\n   </tr>\n   <tr>\n      <td>Report:</td>\n"
       "      <td><textarea readonly='readonly' cols='80' rows='25'>Seen at the gate &amp; "
       "&lt;b&gt;ran&lt;/b&gt;\r\nby the well</textarea></td>"},
      {"the add-event step", sentStep,
       "<td>Select victim:</td>\n      <td>assassin #2</td>\n   </tr>\n   <tr>\n"
       "      <td>Select killer:</td>\n      <td>Alice Arden (associated assassin #1)</td>"},
      {"the form never sent", CgiRequest(unsent.query(), unsent.body(), alice), "value='Owl' />"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CgiRequest again(c.post.query, c.post.body, relogged);
    again.env = later;
    const CgiAnswer a = umpire(again);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(std::find(a.headers.begin(), a.headers.end(), "Status: 400 Bad Request"),
              a.headers.end());
    const std::string key = c.post.query.substr(0, c.post.query.find(','));
    EXPECT_NE(a.page.find(pageHead(key) + kTooOld + "<table class='typed'>\n"), std::string::npos)
        << a.page;
    EXPECT_NE(a.page.find(c.shown), std::string::npos) << a.page;
    EXPECT_TRUE(a.formTokens.empty());
    EXPECT_EQ(xmlProblems(a.page), "");
    EXPECT_EQ(everything(), stored);
  }
  // Brought through the log-in page (the old log-in ended), the same answer.
  CgiRequest loggedOut(sentReport.query, sentReport.body, "");
  loggedOut.env = later;
  FormFields login = formOf(umpire(loggedOut));
  login.set("authuser", kPlayer);
  login.set("authpw", kPlayerPassword);
  CgiRequest loggingIn(login.query(), login.body(), "");
  loggingIn.env = later;
  EXPECT_NE(umpire(loggingIn).page.find(kTooOld), std::string::npos);
  EXPECT_EQ(everything(), stored);

  // The store keeps no mark past its form's life: the next mark listed sweeps them.
  CgiRequest open("add-pseudonym,1", "", relogged);
  open.env = later;
  FormFields fresh = formOf(umpire(open));
  fresh.set("pseudonym", "Lark");
  CgiRequest post(fresh.query(), fresh.body(), relogged);
  post.env = later;
  EXPECT_NE(umpire(post).page.find("Pseudonym Added."), std::string::npos);
  const std::vector<std::string> marksNow = markFiles(gameDir);
  ASSERT_EQ(marksNow.size(), 1u) << testing::PrintToString(marksNow);
  EXPECT_EQ(std::find(marksThen.begin(), marksThen.end(), marksNow[0]), marksThen.end());
}

TEST_F(OneTimeFormsTest, ACutInsideTheLastTransactionLeavesTheFormUsable) {
  // add-pseudonym with the connection cut inside the request's own last
  // transaction said "Nothing was stored ... send it again", and sent again it
  // said "This form was sent before and has been acted on": its mark stayed.
  const std::string body =
      withToken("add-pseudonym", alice,
                "assassin=" + enc("Assassin", 1) + "&pseudonym=Mr+Stripes&submit=Add");
  const int insert = firstWriteOfPseudonymPost();
  const std::string before = everything();
  const std::vector<std::string> marks = markFiles(gameDir);

  const std::string log = testsupport::makeTempDir("statements") + "/log";
  CgiRequest cut("add-pseudonym", body, alice);
  cut.env = testsupport::faultEnv(
      gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(insert)}, {"VANTREL_FAULT_LOG", log}});
  const CgiAnswer failed = umpire(cut);
  ASSERT_EQ(firstStatement(log, "INSERT"), insert) << "the cut missed the first write";
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.page.find("Nothing was stored."), std::string::npos) << failed.page;
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(markFiles(gameDir), marks);
  const CgiRequest again("add-pseudonym", body, alice);
  EXPECT_NE(umpire(again).page.find("Pseudonym Added."), std::string::npos);
  EXPECT_NE(umpire(again).page.find(kDone), std::string::npos);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_pseudonyms") + " WHERE pseudonym = 'Mr Stripes'"),
            "1\n");
}

TEST_F(OneTimeFormsTest, AFormOfAnEarlierLogInWaitsForAPostOfItStillRunning) {
  // While a post of a form was running and about to fail (and take its mark off),
  // the same form sent after a new log-in read the mark without its lock and said
  // "acted on": nothing was stored, and the form was lost.
  FormFields typed = formOf(umpire({"add-pseudonym,1", "", alice}));
  typed.set("pseudonym", "Heron");
  const std::string mark = typed.get("formtoken").substr(0, 32);
  const int insert = firstWriteOfPseudonymPost();
  const std::string before = everything();

  // The first post lists the mark, then its first write waits and fails.
  const std::string log = testsupport::makeTempDir("statements") + "/log";
  CgiRequest first(typed.query(), typed.body(), alice);
  first.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(insert)},
                                              {"VANTREL_FAULT_SQL_PAUSE", "INSERT"},
                                              {"VANTREL_FAULT_SQL_PAUSE_MS", "5000"},
                                              {"VANTREL_FAULT_LOG", log}});
  const UmpireCall call = umpireCall(gameDir, first);
  CgiAnswer firstAnswer;
  std::atomic<bool> done = false;
  std::thread running([&] {
    firstAnswer = splitAnswer(testsupport::runProgram(call.argv, call.body, call.env, gameDir));
    done = true;
  });
  auto listed = [&] {
    for (const std::string& name : markFiles(gameDir))
      if (name.ends_with("-" + mark)) return true;
    return false;
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && !listed() && std::chrono::steady_clock::now() < giveUp) usleep(2000);
  EXPECT_TRUE(listed());
  // Another tab logs in again and sends the same form meanwhile.
  const std::string relogged = cookieHeader(logIn(kPlayer, kPlayerPassword));
  const CgiAnswer second = umpire({typed.query(), typed.body(), relogged});
  running.join();
  ASSERT_EQ(firstStatement(log, "INSERT"), insert) << "the cut missed the first write";
  EXPECT_NE(firstAnswer.page.find("Nothing was stored."), std::string::npos) << firstAnswer.page;
  EXPECT_EQ(second.page.find(kDone), std::string::npos) << second.page;
  EXPECT_NE(second.page.find(kAgain), std::string::npos) << second.page;
  EXPECT_EQ(everything(), before);
}

TEST_F(OneTimeFormsTest, TheLogInPageSaysAFormFollowsAndItNamesTheChoicesKept) {
  // The log-in page that carried a form said only "Please log in."; after the
  // log-in the Add Death form said "(kept as you chose it)" without naming the
  // victim and the killer chosen.
  FormFields death = alicesAddDeath();
  const CgiAnswer page = umpire({death.query(), death.body(), ""});
  EXPECT_NE(page.page.find("<p>\n   Please log in.\n</p>\n<p>\n   " +
                           std::string(umpirecgi::kFormFollowsLine) + "\n</p>\n<form "),
            std::string::npos)
      << page.page;
  FormFields login = formOf(page);
  login.set("authuser", kPlayer);
  login.set("authpw", kPlayerPassword);
  const CgiAnswer again = umpire({login.query(), login.body(), ""});
  ASSERT_NE(again.page.find(kAgain), std::string::npos) << again.page;
  // Bob's assassin as Alice's pickers name it, by number; her own in full.
  EXPECT_NE(again.page.find("<td>Select victim:</td>\n      <td>assassin #2 (kept as you chose "
                            "it)</td>"),
            std::string::npos)
      << again.page;
  EXPECT_NE(again.page.find("<td>Select killer:</td>\n      <td>Alice Arden (associated "
                            "assassin #1) (kept as you chose it)</td>"),
            std::string::npos);
  EXPECT_EQ(again.page.find("Bob Brand"), std::string::npos);
  EXPECT_EQ(xmlProblems(again.page), "");
  // A record she is not shown is not named, whatever was posted: the carrier
  // event (no headline) is the umpire's alone.
  const std::string relogged = cookieHeader(logIn(kPlayer, kPlayerPassword));
  death.set("victim", ref("Event", 1));
  const CgiAnswer forged = umpire({death.query(), death.body(), relogged});
  EXPECT_NE(forged.page.find("<td>Select victim:</td>\n      <td>(kept as you chose it)</td>"),
            std::string::npos)
      << forged.page;
}

}  // namespace
}  // namespace oxmere
