// The console's generate-pages puts its pages in place as one set: the real
// program, killed at each step of putting the pages in place or losing its
// database at each statement, leaves the pages folder holding the last good set
// or the new one, never a mix; the next run clears what a killed one left; a
// second run waits for the first.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "console/VantrelTest.h"
#include "support/PageGame.h"
#include "support/PageSetFaults.h"

extern char** environ;

namespace oxmere {
namespace {

using testsupport::FolderSnapshot;
using testsupport::snapshotOf;
using testsupport::whichSet;

class PageSetTest : public testsupport::PublishingGame<VantrelTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.newsDates = {"8-1-2027 0:00:00"}};
  }

  // Three players; Ann kills Bob on news page 01, and the pages are published: the
  // old set. Then Ann kills Cat, which changes the news, updates, headlines and
  // players pages of the next run. The pages folder also holds the umpire's own
  // page and picture, which every set keeps.
  void SetUp() override {
    VantrelTest::SetUp();
    if (IsSkipped()) return;
    pages = gameDir + "/pages";
    std::filesystem::create_directories(pages + "/img");
    std::ofstream(pages + "/rules.html") << "<p>The rules</p>\n";
    std::ofstream(pages + "/img/dagger.png") << "png";
    addAssassin("Ann", "Fox");
    addAssassin("Bob", "");
    addAssassin("Cat", "");
    kill(1, 2, "1801440000000");  // 1-2-2027
    const auto r = generatePages();
    ASSERT_EQ(r.status, 0) << r.err;
    old = snapshotOf(pages);
    kill(1, 3, "1801526400000");  // 2-2-2027
  }

  void kill(int killer, int victim, const std::string& time) {
    const int eid = addEventRow("[P1] killed [P2]", time);
    sql("SET FOREIGN_KEY_CHECKS=0; INSERT INTO " + t("_eventparticipants") +
        " (eid, aid, psid, pindex) VALUES (" + std::to_string(eid) + ", " + std::to_string(killer) +
        ", 0, 1), (" + std::to_string(eid) + ", " + std::to_string(victim) + ", 0, 2)");
    sql("INSERT INTO " + t("_statechanges") +
        " (class, event, assassin, pluginName, field, processed, value) VALUES ('oxmere.Death', " +
        std::to_string(eid) + ", " + std::to_string(victim) +
        ", 'vanilla', 'killed-by', 0, '__::oxmere.Assassin(" + std::to_string(killer) + ")')");
  }

  testsupport::ProgramResult generatePages(const std::map<std::string, std::string>& env = {}) {
    return vantrel({"generate-pages"}, "", env);
  }
  // A run under the fault library with these settings.
  testsupport::ProgramResult faulty(const std::map<std::string, std::string>& settings) {
    return generatePages(testsupport::faultEnv(gameDir, settings));
  }
  // A clean run under the fault library that logs its steps and statements: the
  // new set, and the log's lines.
  std::vector<std::string> countingRun(const std::map<std::string, std::string>& settings = {}) {
    const std::string log = gameDir + "/fault.log";
    std::filesystem::remove(log);
    auto all = settings;
    all["VANTREL_FAULT_LOG"] = log;
    const auto r = faulty(all);
    EXPECT_EQ(r.status, 0) << r.err;
    fresh = snapshotOf(pages);
    EXPECT_NE(fresh, old);
    return testsupport::linesOf(log);
  }
  // The pages folder back as the old set, with nothing a killed run left beside it.
  // The renderers of a killed run hold its lock until they end: this waits for them.
  void restoreOld() {
    const int lock =
        ::open((gameDir + "/.pages.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    testsupport::restoreTo(pages, old);
    for (const char* left : {"/.pages.new", "/.pages.old"})
      std::filesystem::remove_all(gameDir + left);
    ::close(lock);
  }
  // What a run left beside the pages folder besides its lock.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(gameDir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".pages.", 0) == 0 && name != ".pages.lock") found.push_back(name);
    }
    return found;
  }

  std::string pages;
  FolderSnapshot old, fresh;
};

// Whether a fault log's line is a statement rather than a file-system step.
bool isStatement(const std::string& line) { return line.rfind("sql ", 0) == 0; }

// The index of the log's first line that names this call.
size_t firstCall(const std::vector<std::string>& log, const std::string& call) {
  for (size_t i = 0; i < log.size(); ++i)
    if (!isStatement(log[i]) && log[i].find(" " + call + " ") != std::string::npos) return i;
  return log.size();
}

TEST_F(PageSetTest, KilledAtEachStepTheFolderHoldsTheOldSetOrTheNew) {
  // Symptom: generate-pages killed at random times left news00 to news04 new
  // beside old later pages, or all news pages new beside an old players page.
  const std::vector<std::string> log = countingRun();
  ASSERT_TRUE(fresh && fresh->count("rules.html") && fresh->count("img/dagger.png"));
  ASSERT_TRUE(fresh->count("players.html") && fresh->count("news01.xml"));
  const size_t exchange = firstCall(log, "exchange");
  ASSERT_LT(exchange, log.size());
  // Every step of putting the set in place: making the new folder, carrying the
  // umpire's files over, each page renamed into it, the switch and the removal of
  // the old set. Of the steps that only open a page's file while the pages are
  // written, the first and the last stand for the rest.
  std::vector<size_t> steps;
  const size_t firstOpen = firstCall(log, "mkostemp");
  size_t lastOpen = firstOpen;
  for (size_t i = 0; i < log.size(); ++i)
    if (!isStatement(log[i]) && log[i].find(" mkostemp ") != std::string::npos) lastOpen = i;
  for (size_t i = 0; i < log.size(); ++i) {
    const bool opening = !isStatement(log[i]) && log[i].find(" mkostemp ") != std::string::npos;
    if (!isStatement(log[i]) && (!opening || i == firstOpen || i == lastOpen)) steps.push_back(i);
  }
  int olds = 0, news = 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    const size_t i = steps[k];
    SCOPED_TRACE("killed before step " + log[i]);
    restoreOld();
    const auto r = faulty({{"VANTREL_FAULT_KILL_STEP", std::to_string(std::stoi(log[i]))}});
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    const std::string now = whichSet(snapshotOf(pages), old, fresh);
    EXPECT_TRUE(now == "old" || now == "new") << now;
    (now == "old" ? olds : news)++;
    // The next run clears what this one left and publishes the new set. What a
    // kill leaves before the switch is a new folder in the making, the same at
    // every step: the first and the last such kill stand for the rest.
    if (k == 0 || i + 1 >= exchange) {
      const auto again = generatePages();
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "new");
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
  // Kills both before and after the switch were tried.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

TEST_F(PageSetTest, WithoutAnExchangingRenameAKilledRunLeavesAWholeSetOrNoneUntilTheNextRun) {
  // Where the file system cannot exchange two folders, the old folder is moved
  // aside and the new one renamed in: a kill between the two leaves no folder,
  // and the next run puts the old set back before it does anything else.
  const std::vector<std::string> log = countingRun({{"VANTREL_FAULT_NO_EXCHANGE", "1"}});
  // The steps from the attempted exchange on; those before are as above.
  bool sawNone = false;
  for (size_t i = firstCall(log, "exchange"); i < log.size(); ++i) {
    if (isStatement(log[i])) continue;
    SCOPED_TRACE("killed before step " + log[i]);
    restoreOld();
    const auto r = faulty({{"VANTREL_FAULT_KILL_STEP", std::to_string(std::stoi(log[i]))},
                           {"VANTREL_FAULT_NO_EXCHANGE", "1"}});
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    const std::string now = whichSet(snapshotOf(pages), old, fresh);
    EXPECT_TRUE(now == "old" || now == "new" || now == "no folder") << now;
    if (now == "no folder") {
      sawNone = true;
      // Killed again at once after its first step, the next run has put the old
      // set back.
      const auto killed = faulty({{"VANTREL_FAULT_KILL_STEP", "2"}});
      EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
      EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "old");
    }
    const auto again = generatePages();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "new");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  EXPECT_TRUE(sawNone);
}

TEST_F(PageSetTest, DatabaseLostAtEachStatementLeavesTheOldSetOrTheNew) {
  // Symptom: the database lost once the new set was in place ended generate-pages
  // with status 1 and "SQL error while doing generate-pages", as if it had failed.
  // Earlier: the server stopped while generate-pages read the state changes, the
  // run ended with "Server has gone away", and every page file was then neither
  // the last good one nor the new one.
  const std::vector<std::string> log = countingRun();
  int statements = 0, beforeSwitch = 0;
  const size_t exchange = firstCall(log, "exchange");
  for (size_t i = 0; i < log.size(); ++i) {
    statements += isStatement(log[i]);
    beforeSwitch += isStatement(log[i]) && i < exchange;
  }
  ASSERT_GT(beforeSwitch, 5);
  for (int n = 1; n <= statements; ++n) {
    SCOPED_TRACE("connection lost at statement " + std::to_string(n));
    restoreOld();
    const auto r = faulty({{"VANTREL_FAULT_SQL_CUT", std::to_string(n)}});
    if (n <= beforeSwitch) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "old");
      // Once the command has begun, the run says which set is served.
      if (!r.err.starts_with("vantrel: Error initialising database.")) {
        EXPECT_TRUE(r.err.starts_with(
            "vantrel: The pages were not changed: the old set is still served.\n"))
            << r.err;
      }
    } else {
      // The run's final commit follows the switch: lost there, the run has done its
      // work all the same.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "new");
      EXPECT_TRUE(r.err.starts_with(
          "vantrel: the new pages are in place, but the database was lost after them: "))
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// Runs the program with standard error on a pipe, so a test can follow it while
// it runs.
struct Running {
  pid_t pid = -1;
  int err = -1;
  std::string text;  // standard error read so far

  Running(const std::vector<std::string>& argv, const std::string& cwd) {
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    err = pipeFds[0];
  }
  // Reads standard error until it holds `text` (true) or ends (false).
  bool waitFor(const std::string& wanted) {
    char buffer[512];
    while (text.find(wanted) == std::string::npos) {
      const ssize_t n = ::read(err, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  int status() {
    waitFor("\x01never");  // to the end of its output
    ::close(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(PageSetTest, ASecondRunWaitsForTheFirstAndRunsTogetherEndWithOneWholeSet) {
  // Another run (here: the test itself) holds the pages folder.
  // Close-on-exec: the program must not inherit the lock it is to wait for.
  const int lock = ::open((gameDir + "/.pages.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Running waiting(
      {testsupport::builtProgram("vantrel"), "-f", configPath, "-t", kNow, "generate-pages"},
      gameDir);
  ASSERT_TRUE(
      waiting.waitFor("vantrel: another run is writing the pages; waiting for it to finish\n"))
      << waiting.text;
  // While it waits, it has touched nothing.
  EXPECT_EQ(whichSet(snapshotOf(pages), old, std::nullopt), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  ::close(lock);
  EXPECT_EQ(waiting.status(), 0) << waiting.text;
  const FolderSnapshot fresh = snapshotOf(pages);
  EXPECT_NE(fresh, old);

  // Two runs released together both publish, one after the other.
  restoreOld();
  auto first = std::async(std::launch::async, [this] { return generatePages(); });
  auto second = std::async(std::launch::async, [this] { return generatePages(); });
  EXPECT_EQ(first.get().status, 0);
  EXPECT_EQ(second.get().status, 0);
  EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "new");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(PageSetTest, AFailedListPageLeavesTheWholeOldSet) {
  // Symptom: the list pages were made after the news set was put in place, so a
  // list page that failed left new news pages beside an old player list.
  std::string config = testsupport::readFile(configPath);
  const std::string from = std::string(VANTREL_SOURCE_DIR) + "/demo/templates/players.xml";
  config.replace(config.find(from), from.size(), gameDir + "/broken.xml");
  std::ofstream(configPath) << config;
  std::ofstream(gameDir + "/broken.xml") << "<webpage><title>";
  const auto r = generatePages();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(whichSet(snapshotOf(pages), old, std::nullopt), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(PageSetTest, ASecondGameConfiguredWithTheseFoldersLeavesThemUntouched) {
  // Symptom: a second game whose configuration named the first game's pages folder
  // published its news over the first game's.
  // The first run adopted the folder, which held pages but no mark yet.
  EXPECT_EQ(testsupport::readFile(pages + "/.vantrel-game"), gameDir + "\n");
  // The second game: this configuration, copied into a folder of its own.
  const std::string second = testsupport::makeTempDir(gamePrefix + "_second");
  std::filesystem::copy_file(configPath, second + "/config.xml");
  const auto runSecond = [&] {
    return raw({"-f", second + "/config.xml", "-t", kNow, "generate-pages"}, "", {}, second);
  };
  const std::string refused =
      "vantrel: The pages were not changed: the old set is still served.\n"
      "vantrel: I/O error while doing generate-pages\n";
  const std::string own = ". A game publishes only into a folder of its own: ";
  auto r = runSecond();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused + "The pages folder " + pages + " holds the pages of the game in " +
                       gameDir + own + "name a new or empty folder for this game's pages "
                       "(path-to-pages).\n");
  EXPECT_EQ(whichSet(snapshotOf(pages), old, std::nullopt), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Before the first game has published since folders were marked, its folder has
  // no mark: it still lies in the first game's folder.
  std::filesystem::remove(pages + "/.vantrel-game");
  r = runSecond();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused + "The pages folder " + pages + " lies in the folder of the game in " +
                       gameDir + own + "name a new or empty folder outside it for this game's "
                       "pages (path-to-pages).\n");
  EXPECT_FALSE(std::filesystem::exists(pages + "/.vantrel-game"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // The second game's own folder, new, publishes and becomes its own.
  std::string config = testsupport::readFile(second + "/config.xml");
  config.replace(config.find(gameDir + "/pages/"), gameDir.size() + 7, second + "/pages/");
  std::ofstream(second + "/config.xml") << config;
  r = runSecond();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testsupport::readFile(second + "/pages/news01.html").find("<html"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(second + "/pages/.vantrel-game"), second + "\n");
  std::filesystem::remove_all(second);
}

TEST_F(PageSetTest, AsRootAPageTurnedIntoALinkWhileItIsHandedOverLeavesWhatItPointsToAlone) {
  // Symptom: run as root, the hand-over changed a page's owner and then its mode by
  // name, following a symbolic link that the folder's owner could put in its place
  // meanwhile: any file of the system could be made readable.
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands pages over to another user";
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(pages.c_str(), nobody, nobody), 0);
  const std::string secret = gameDir + "/secret";
  std::ofstream(secret) << "root's own";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const auto r = faulty({{"VANTREL_FAULT_SWAP_LINK", "news01.html:" + secret}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The owner's link did take a page's place while it was handed over...
  ASSERT_TRUE(std::filesystem::is_symlink(pages + "/news01.html"));
  // ...and the file it points to is as it was.
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  // The other pages went to the folder's owner.
  ASSERT_EQ(::lstat((pages + "/news00.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
}

}  // namespace
}  // namespace oxmere
