// The edit forms against the real umpire.cgi when someone else acts while a form
// is open: each form is opened, another change is committed, and the form is then
// posted as a browser would post it. What the user left as shown stays as it is
// now; what they changed is stored, with a line when it overwrote another change.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "support/Records.h"
#include "web/FormFields.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

std::string ref(const std::string& cls, int id) {
  return formEncode("__::oxmere." + cls + "(" + std::to_string(id) + ")");
}

const std::string kChangedMeanwhile = "had been changed by someone else";

// Whether the process is blocked reading its standard input, as /proc tells; true
// where it cannot tell (another processor, or the process has ended), so that the
// caller goes on rather than waits.
bool waitingOnInput(pid_t pid) {
#if defined(__x86_64__)
  const std::string readCall = "0 0x0 ";
#elif defined(__aarch64__)
  const std::string readCall = "63 0x0 ";
#else
  return true;
#endif
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  if (!std::getline(file, line)) return true;
  return line.rfind(readCall, 0) == 0;
}

// Runs umpire.cgi in `dir` once for each request, holds every posted body back
// until all the programs wait on their standard input, then sends the bodies at
// once: the programs read their requests in the same moment and race through
// everything after (the program reads its body before anything else).
std::vector<CgiAnswer> releasedTogether(const std::string& dir,
                                        const std::vector<CgiRequest>& requests) {
  struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string body;
    testsupport::ProgramResult result;
  };
  std::vector<Child> children(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const UmpireCall call = umpireCall(dir, requests[i]);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const auto& [k, v] : call.env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : call.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    children[i] = {pid, in[1], out[0], err[0], call.body, {}};
  }
  // Each program's output is read as it comes, so none waits on a full pipe.
  std::vector<std::thread> readers;
  for (Child& c : children) {
    readers.emplace_back([&c] {
      char buf[65536];
      int fds[2] = {c.out, c.err};
      while (fds[0] >= 0 || fds[1] >= 0) {
        std::vector<pollfd> wait;
        for (int fd : fds)
          if (fd >= 0) wait.push_back({fd, POLLIN, 0});
        if (poll(wait.data(), wait.size(), -1) < 0) continue;
        for (const pollfd& p : wait) {
          if (p.revents == 0) continue;
          const ssize_t n = read(p.fd, buf, sizeof buf);
          int& fd = p.fd == fds[0] ? fds[0] : fds[1];
          if (n <= 0) {
            close(fd);
            fd = -1;
          } else {
            (p.fd == c.out ? c.result.out : c.result.err).append(buf, static_cast<size_t>(n));
          }
        }
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (const Child& c : children) {
    while (!waitingOnInput(c.pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (Child& c : children) {
    size_t written = 0;
    while (written < c.body.size()) {
      const ssize_t n = write(c.in, c.body.data() + written, c.body.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(c.in);
  }
  std::vector<CgiAnswer> answers;
  for (size_t i = 0; i < children.size(); ++i) {
    readers[i].join();
    int status = 0;
    while (waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    children[i].result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    answers.push_back(splitAnswer(children[i].result));
  }
  return answers;
}

// Alice (player 2, the logged-in player) plays assassin 1 as Owl (pseudonym 1), Cat
// (3) assassin 2 as Crow, Dan (4) assassin 3 as Wren; all active since the carrier
// event 1, which also files Dan's targets value "note" = "x". Events 2 and 3
// ("[P1] meets [P2]", visible) have Alice, Dan and Cat as participants 1 to 3;
// Alice has reported on event 2 as Owl (report 1).
class EditFormsTest : public UmpireTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"Tuttifrutti\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>";
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    addPlayerRow("Cat Crane", "cat@example.org", "catpw");
    addPlayerRow("Dan Drake", "dan@example.org", "danpw");
    start = new Event();
    start->setActive(true);
    start->setEventTime(1000);
    std::vector<Pseudonym*> pseudonyms;
    for (auto [pid, name] : {std::pair{2, "Owl"}, {3, "Crow"}, {4, "Wren"}}) {
      Assassin* a = activeAssassin(Player::getByPid(pid));
      auto* p = new Pseudonym();
      p->setValue(name);
      start->addStateChange(new PseudonymGain(a, p));
      assassins.push_back(a);
      pseudonyms.push_back(p);
    }
    start->addStateChange(new PluginStateChange(assassins[2], "tuttifrutti", "note", "x"));
    for (int64_t time : {2000, 3000}) {
      Event* e = meeting(time, {assassins[0], assassins[2], assassins[1]});
      e->setParticipant(1, assassins[0], pseudonyms[0]);
      if (time == 2000) {
        auto* r = new Report();
        r->setAssassin(assassins[0]);
        r->setPseudonym(pseudonyms[0]);
        r->setText("I met him");
        e->addReport(r);
      }
    }
    testsupport::commitRecords();
    root = cookieHeader(logIn(kRoot, kRootPassword));
    alice = cookieHeader(logIn(kPlayer, kPlayerPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(alice.empty());
  }

  // A new assassin of `player`, activated on the set-up's carrier event.
  Assassin* activeAssassin(Player* player) {
    auto* a = new Assassin();
    a->setPlayer(player);
    start->addStateChange(new AssassinActivation(a));
    return a;
  }
  // A visible event "[P1] meets [P2]" of these participants, under their names.
  static Event* meeting(int64_t time, const std::vector<Assassin*>& participants) {
    auto* e = new Event();
    e->setHeadline("[P1] meets [P2]");
    e->setEventTime(time);
    e->setActive(true);
    e->setVisible(true);
    for (size_t i = 0; i < participants.size(); ++i)
      e->setParticipant(static_cast<int>(i) + 1, participants[i], nullptr);
    return e;
  }

  // The form `query` shows to the holder of `cookie`.
  FormFields open(const std::string& cookie, const std::string& query) {
    const CgiAnswer a = umpire({query, "", cookie});
    EXPECT_EQ(a.status, 0) << query << a.err << a.page;
    FormFields form(a.page.substr(0, a.page.find("</form>")));
    EXPECT_TRUE(form.has("shown")) << query << a.page;
    return form;
  }
  // Posts `form` with `changes` made; "-" unticks a box.
  CgiAnswer post(const std::string& cookie, FormFields form,
                 const std::map<std::string, std::string>& changes) {
    for (const auto& [name, value] : changes) {
      if (value == "-")
        form.remove(name);
      else
        form.set(name, value);
    }
    const CgiAnswer a = umpire({form.query(), form.body(), cookie});
    EXPECT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(a.page.find("Nothing was changed"), std::string::npos) << a.page;
    return a;
  }
  // Another user's change, made through the same form in a tab of their own.
  void meanwhile(const std::string& cookie, const std::string& query,
                 const std::map<std::string, std::string>& changes) {
    post(cookie, open(cookie, query), changes);
  }
  // The umpire records `killer`'s kill of `victim` in `event` (add-event's Add Death).
  CgiRequest kill(int event, int victim, int killer) {
    return {"add-event",
            "pass=4&submit=Add+Death&event=" + ref("Event", event) +
                "&victim=" + ref("Assassin", victim) + "&killer=" + ref("Assassin", killer),
            root};
  }

  Event* start = nullptr;
  std::vector<Assassin*> assassins;
  std::string root, alice;
};

TEST_F(EditFormsTest, AFormPostedAfterAnotherChangeKeepsThatChange) {
  // A form opened earlier wrote its old values back: edit-assassin brought a killed
  // assassin back to life and undid a name, a flag or a plugin value changed
  // meanwhile; edit-event and edit-report wrote every field they posted over the
  // others' changes (a hide, a rename, a new text or pseudonym).
  struct Case {
    std::string what;
    bool asRoot;  // who opens and posts the form: the umpire or Alice
    std::string query;
    std::function<void()> other;                 // the change committed meanwhile
    std::map<std::string, std::string> changes;  // what the user changes on the form
    std::string select;                          // rows that show the outcome
    std::string expected;                        // "" for the rows as before the post
    std::string line;  // the page's line about a field changed meanwhile, if any
  };
  const std::string dan = " FROM " + t("_players") + " WHERE pid = 4";
  const std::string danChanges = "SELECT class, field, value FROM " + t("_statechanges") +
                                 " WHERE assassin = 3 AND event > 1 ORDER BY scid";
  const std::string death = "oxmere.Death\tkilled-by\t__::oxmere.Assassin(2)\n";
  const std::string deactivated = "oxmere.AssassinDeactivation\tactive\tfalse\n";
  const std::string noteY = "oxmere.PluginStateChange\tnote\ty\n";
  const auto event = [this](int eid, const std::string& columns) {
    return "SELECT " + columns + " FROM " + t("_events") + " WHERE eid = " + std::to_string(eid);
  };
  const std::string report = "SELECT pseudonym, text FROM " + t("_reports") + " WHERE rid = 1";
  const std::vector<Case> cases = {
      {"edit-assassin: the address changed while the assassin was killed", true,
       "edit-assassin,3",
       [&] {
         const CgiAnswer a = umpire(kill(2, 3, 2));
         EXPECT_NE(a.page.find("Added kill of"), std::string::npos) << a.page;
       },
       {{"address", "1 New Street"}}, "SELECT address" + dan + "; " + danChanges,
       "1 New Street\n" + death, ""},
      {"edit-assassin: name and notes changed in two tabs", true, "edit-assassin,3",
       [&] { meanwhile(root, "edit-assassin,3", {{"name", "Daniel Drake"}}); },
       {{"notes", "Quiet"}}, "SELECT name, notes" + dan + "; " + danChanges,
       "Daniel Drake\tQuiet\n" + death, ""},
      {"edit-assassin: deactivated meanwhile", true, "edit-assassin,3",
       [&] { meanwhile(root, "edit-assassin,3", {{"active", "-"}}); },
       {{"email", "drake@example.org"}}, "SELECT email" + dan + "; " + danChanges,
       "drake@example.org\n" + death + deactivated, ""},
      {"edit-assassin: a plugin value changed meanwhile", true, "edit-assassin,3",
       [&] { meanwhile(root, "edit-assassin,3", {{"tuttifrutti_note", "y"}}); },
       {{"college", "Town"}}, "SELECT college" + dan + "; " + danChanges,
       "Town\n" + death + deactivated + noteY, ""},
      {"edit-assassin: resurrected meanwhile, the box left as shown", true, "edit-assassin,3",
       [&] { meanwhile(root, "edit-assassin,3", {{"alive", "on"}}); },
       {{"water", "Full Water"}}, "SELECT waterstatus" + dan + "; " + danChanges,
       "Full Water\n" + death + deactivated + noteY + "oxmere.Resurrection\tresurrected\t\n", ""},
      {"edit-assassin: the name changed by both", true, "edit-assassin,3",
       [&] { meanwhile(root, "edit-assassin,3", {{"name", "Dan the Man"}}); },
       {{"name", "Danny Drake"}}, "SELECT name" + dan, "Danny Drake\n",
       "<p>\n   Real Name had been changed by someone else since this form was opened; your "
       "change was kept.\n</p>\n"},
      {"edit-report: the player's text while the umpire chose the real name", false,
       "edit-report,1", [&] { meanwhile(root, "edit-report,1", {{"nopseud", "on"}}); },
       {{"text", "I met him twice"}}, report, "NULL\tI met him twice\n", ""},
      {"edit-report: the umpire's pseudonym while the player wrote", true, "edit-report,1",
       [&] { meanwhile(alice, "edit-report,1", {{"text", "In her own words"}}); },
       {{"nopseud", "-"}}, report, "1\tIn her own words\n", ""},
      {"edit-event: a player's rename while the umpire re-timed it", false, "edit-event,3",
       [&] { meanwhile(root, "edit-event,3", {{"time", "2-1-2026 9:00:00"}}); },
       {{"headline", "[P1] spots [P2]"}}, event(3, "headline, time"),
       "[P1] spots [P2]\t1767344400000\n", ""},
      {"edit-event: the umpire hides while a player renames", true, "edit-event,2",
       [&] { meanwhile(alice, "edit-event,2", {{"headline", "[P1] greets [P2]"}}); },
       {{"visible", "-"}}, event(2, "headline, visible"), "[P1] greets [P2]\t0\n", ""},
      {"edit-event: renamed while hidden in another tab", true, "edit-event,3",
       [&] { meanwhile(root, "edit-event,3", {{"visible", "-"}}); },
       {{"headline", "[P1] avoids [P2]"}}, event(3, "headline, visible"),
       "[P1] avoids [P2]\t0\n", ""},
      {"edit-event: posted as shown, not even stamped", true, "edit-event,3", [] {}, {},
       event(3, "headline, time, modified, active, visible"), "", ""},
      {"edit-pseudonym: posted as shown after a rename", false, "edit-pseudonym,1",
       [&] { meanwhile(root, "edit-pseudonym,1", {{"value", "Barn Owl"}}); }, {},
       "SELECT pseudonym FROM " + t("_pseudonyms") + " WHERE psid = 1", "Barn Owl\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& cookie = c.asRoot ? root : alice;
    FormFields form = open(cookie, c.query);
    c.other();
    const std::string before = sql(c.select);
    const CgiAnswer a = post(cookie, form, c.changes);
    EXPECT_EQ(sql(c.select), c.expected.empty() ? before : c.expected) << a.page;
    if (c.line.empty())
      EXPECT_EQ(a.page.find(kChangedMeanwhile), std::string::npos) << a.page;
    else
      EXPECT_NE(a.page.find(c.line), std::string::npos) << a.page;
  }
}

TEST_F(EditFormsTest, AKillReleasedTogetherWithAnEditOfTheVictimStays) {
  // edit-assassin posted at the moment a kill of the same assassin was recorded
  // brought the victim back to life (a Resurrection row, 21 rounds of 30).
  constexpr int kRounds = 6;
  std::vector<Event*> made;
  for (int i = 0; i < kRounds; ++i) {
    addPlayerRow("Victim " + std::to_string(i), "v" + std::to_string(i) + "@example.org", "pw");
    Assassin* victim = activeAssassin(Player::getByPid(5 + i));
    made.push_back(meeting(4000 + i, {assassins[1], victim}));
  }
  testsupport::commitRecords();
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    const int victim = made[i]->getParticipant(2)->getAid();
    const std::string aid = std::to_string(victim);
    FormFields form = open(root, "edit-assassin," + aid);
    form.set("address", "Round " + std::to_string(i));
    const std::vector<CgiAnswer> answers = releasedTogether(
        gameDir, {kill(made[i]->getEid(), victim, 2), {form.query(), form.body(), root}});
    for (const CgiAnswer& a : answers) ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_NE(answers[0].page.find("Added kill of"), std::string::npos) << answers[0].page;
    EXPECT_NE(answers[1].page.find("Assassin updated."), std::string::npos) << answers[1].page;
    EXPECT_EQ(sql("SELECT class FROM " + t("_statechanges") + " WHERE assassin = " + aid +
                  " AND class IN ('oxmere.Death', 'oxmere.Resurrection') ORDER BY scid; "
                  "SELECT address FROM " +
                  t("_players") + " WHERE pid = " + std::to_string(5 + i)),
              "oxmere.Death\nRound " + std::to_string(i) + "\n");
  }
}

TEST_F(EditFormsTest, ReportPickerFillsHeadlinesAsThePagesDo) {
  // edit-report's picker showed the headlines as stored, "[P1] meets [P2]". A
  // player sees another player's assassin in them by number alone.
  sql("UPDATE " + t("_events") + " SET headline = '[P1] meets [P2] ([L1]; [n3])' WHERE eid = 2");
  const CgiAnswer a = umpire({"edit-report", "", alice});
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find("<option value='__::oxmere.Report(1)'>Report by Alice Arden on Owl meets "
                        "assassin #3 (Owl; assassin #2)</option>"),
            std::string::npos)
      << a.page;
  const CgiAnswer umpires = umpire({"edit-report", "", root});
  EXPECT_NE(umpires.page.find(">Report by Alice Arden on Owl meets Dan Drake (Owl; Cat Crane)<"),
            std::string::npos)
      << umpires.page;
}

}  // namespace
}  // namespace oxmere
