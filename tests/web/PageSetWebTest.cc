// The web program's Generate Pages puts its pages in place as one set and links
// the news page that holds the latest event: the real umpire.cgi as the server
// runs it, in a game whose pages folder is the one the server serves.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/PageGame.h"
#include "support/PageSetFaults.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

using testsupport::snapshotOf;
using testsupport::whichSet;

class PageSetWebTest : public testsupport::PublishingGame<UmpireTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.newsDates = {"8-1-2020 0:00:00", "15-1-2020 0:00:00"}, .colours = false};
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    pages = gameDir + "/pages";
    std::filesystem::create_directory(pages);
    root = cookieHeader(logIn(kRoot, kRootPassword));
    ASSERT_FALSE(root.empty());
  }

  // A visible, active event with no participants, at `time` (ms).
  void event(const std::string& headline, const std::string& time) {
    sql("INSERT INTO " + t("_events") + " (headline, time, modified, active, visible) VALUES ('" +
        headline + "', " + time + ", " + time + ", 1, 1)");
  }
  CgiAnswer generatePages(const std::map<std::string, std::string>& env = {}) {
    CgiRequest request("generate-pages", "confirm=true", root);
    request.env = env;
    return umpire(request);
  }
  // The address of the page's "here" link.
  static std::string here(const std::string& page) {
    const std::string start = "   The pages are available <a href='";
    const size_t at = page.find(start);
    if (at == std::string::npos) return "<no link>";
    return page.substr(at + start.size(), page.find('\'', at + start.size()) - at - start.size());
  }

  // The old set (one event published), then a second event and a run that logs its
  // steps and statements (the new set); the folder is then put back to the old set
  // for the run under test. The log's lines.
  std::vector<std::string> loggedRunOverTheOldSet() {
    event("The first", "1578787200000");
    EXPECT_EQ(generatePages().status, 0);
    old = snapshotOf(pages);
    event("The second", "1579305600000");
    const std::string log = gameDir + "/fault.log";
    EXPECT_EQ(generatePages(testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}})).status,
              0);
    fresh = snapshotOf(pages);
    testsupport::restoreTo(pages, old);
    return testsupport::linesOf(log);
  }

  std::string pages;
  std::string root;  // the umpire's log-in cookie
  testsupport::FolderSnapshot old, fresh;  // the sets of loggedRunOverTheOldSet
};

TEST_F(PageSetWebTest, TheLinkOpensTheNewsPageOfTheLatestEvent) {
  // Symptom: the "here" link opened news00.html, which read "Nothing has happened
  // yet", while the events were on news01 and news02.
  const struct {
    const char* headline;
    const char* time;
    const char* linked;
  } steps[] = {
      {nullptr, nullptr, "news00.html"},                        // nothing yet: the first page
      {"On page one", "1578787200000", "news01.html"},          // 12-1-2020
      {"Earlier, on page 00", "1577923200000", "news01.html"},  // 2-1-2020, added later
      {"On page two", "1579305600000", "news02.html"},          // 18-1-2020
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.linked);
    if (step.headline) event(step.headline, step.time);
    const CgiAnswer a = generatePages();
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(here(a.page), std::string("http://localhost/pages/") + step.linked);
  }
  EXPECT_NE(testsupport::readFile(pages + "/news02.html").find("On page two"), std::string::npos);
}

TEST_F(PageSetWebTest, AFailingListPageLeavesTheWholeOldSet) {
  // Symptom: all news pages were new while players.html stayed old.
  event("The first", "1578787200000");
  ASSERT_EQ(generatePages().status, 0);
  const testsupport::FolderSnapshot old = snapshotOf(pages);
  event("The second", "1579305600000");
  std::string config = testsupport::readFile(configPath);
  const std::string from = std::string(VANTREL_SOURCE_DIR) + "/demo/templates/players.xml";
  config.replace(config.find(from), from.size(), gameDir + "/broken.xml");
  std::ofstream(configPath) << config;
  std::ofstream(gameDir + "/broken.xml") << "<webpage><title>";
  const CgiAnswer a = generatePages();
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.page.find("Done."), std::string::npos) << a.page;
  EXPECT_EQ(whichSet(snapshotOf(pages), old, std::nullopt), "old");
}

TEST_F(PageSetWebTest, DatabaseLostWhileTheStateChangesAreReadLeavesTheOldSet) {
  // Symptom: the server stopped while generate-pages waited on the state-change
  // read, and every page file was then neither the last good one nor the new one.
  // Which statement reads the state changes, from a run that logs them.
  int read = 0;
  for (const std::string& line : loggedRunOverTheOldSet()) {
    if (read == 0 && line.rfind("sql ", 0) == 0 &&
        line.find(" FROM " + t("_statechanges")) != std::string::npos)
      read = std::stoi(line.substr(4));
  }
  ASSERT_GT(read, 0);
  const CgiAnswer a = generatePages(
      testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(read)}}));
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "old");
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/.pages.new"));
  EXPECT_NE(a.page.find("   The game&#39;s database cannot be reached just now. The pages were not "
                        "changed: the old set is still served."),
            std::string::npos)
      << a.page;
}

TEST_F(PageSetWebTest, DatabaseLostOnceTheNewSetIsInPlaceStillSaysDone) {
  // Symptom: the database stopped while generate-pages rendered; the new set was in
  // place, yet the page was a 503 saying "Nothing was stored. Go back to keep what
  // you typed, and send it again."
  // The statements of a run that logs its steps: once the set is in place the run
  // has nothing left to write, so it sends the server nothing more, and a
  // connection lost then (at what would be the next statement) touches nothing.
  bool switched = false;
  int statements = 0, after = 0;
  for (const std::string& line : loggedRunOverTheOldSet()) {
    const bool statement = line.rfind("sql ", 0) == 0;
    if (!statement && line.find(" exchange ") != std::string::npos) switched = true;
    if (statement) statements = std::stoi(line.substr(4));
    if (switched && statement) ++after;
  }
  ASSERT_TRUE(switched);
  EXPECT_EQ(after, 0);
  const CgiAnswer a = generatePages(
      testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(statements + 1)}}));
  EXPECT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(whichSet(snapshotOf(pages), old, fresh), "new");
  EXPECT_NE(a.page.find("   Done. Please remember to check the pages"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("Nothing was stored"), std::string::npos);
}

TEST_F(PageSetWebTest, AConfigurationNamingAnotherGamesPagesIsRefusedAndLeavesThemUntouched) {
  // Symptom: a second game's Generate Pages published its "Week 0 News" over the
  // demo's news00.html, once its configuration named the demo's pages folder.
  const std::string demo = testsupport::makeTempDir(gamePrefix + "_demo");
  std::filesystem::create_directory(demo + "/pages");
  std::ofstream(demo + "/config.xml") << "<game/>\n";
  std::ofstream(demo + "/pages/news00.html") << "the demo's news";
  std::ofstream(demo + "/pages/.vantrel-game") << demo << "\n";
  const testsupport::FolderSnapshot before = snapshotOf(demo);
  std::string config = testsupport::readFile(configPath);
  config.replace(config.find(gameDir + "/pages/"), gameDir.size() + 7, demo + "/pages/");
  std::ofstream(configPath) << config;
  event("Week 0 News", "1578787200000");
  const CgiAnswer a = generatePages();
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("   The request failed: The pages folder " + demo +
                        "/pages holds the pages of the game in " + demo +
                        ". A game publishes only into a folder of its own: name a new or empty "
                        "folder for this game&#39;s pages (path-to-pages). The pages were not "
                        "changed: the old set is still served.\n"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("Done."), std::string::npos);
  // Nothing of it, not even a lock beside the folder.
  EXPECT_EQ(snapshotOf(demo), before);
  EXPECT_FALSE(std::filesystem::exists(demo + "/.pages.lock"));
  std::filesystem::remove_all(demo);
}

}  // namespace
}  // namespace oxmere
