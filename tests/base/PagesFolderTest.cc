// Which game a pages folder is: a folder of the game's own (new, empty, marked, or
// lying in the game's folder) is, another game's or one holding other files is not,
// and the refusal names the folder and what to do.
#include "base/PagesFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "exceptions/IOException.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using Standing = PagesFolder::Standing;
using Unmarked = PagesFolder::Unmarked;

// Two games side by side: this one in "game", the other in "demo", each with its
// configuration; the demo's pages marked as its own.
class PagesFolderTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    game = dir + "/game";
    demo = dir + "/demo";
    fs::create_directories(game);
    fs::create_directories(demo + "/pages");
    write("game/config.xml", "<game/>");
    write("demo/config.xml", "<game/>");
    write("demo/pages/news00.html", "the demo's news");
    write("demo/pages/.vantrel-game", demo + "\n");
  }

  // check()'s standing, or the refusal's line.
  std::string checked(const std::string& folder, Unmarked unmarked = Unmarked::kAdoptInGameFolder) {
    try {
      switch (PagesFolder::check(folder, game, unmarked)) {
        case Standing::kGameFolder:
          return "game folder";
        case Standing::kMarked:
          return "marked";
        case Standing::kToMark:
          return "to mark";
      }
    } catch (const IOException& e) {
      return e.getMessage().value_or("");
    }
    return "?";
  }

  std::string game, demo;
};

TEST_F(PagesFolderTest, AFolderIsTheGamesOnlyWhenItIsItsOwn) {
  // Symptom: a second game set up with the demo's pages folder as its own
  // published its news over the demo's.
  fs::create_directories(game + "/pages/img");
  write("game/pages/news00.html", "published before folders were marked");
  fs::create_directories(dir + "/empty");
  fs::create_directories(dir + "/public");
  write("public/index.html", "the society's home page");
  fs::create_directories(dir + "/ours");
  write("ours/.vantrel-game", game + "\n");
  write("ours/news00.html", "this game's news");
  fs::create_symlink(game, dir + "/game-link");
  fs::create_directories(dir + "/moved");
  write("moved/.vantrel-game", dir + "/game-link\n");
  fs::create_directories(demo + "/spare");
  fs::create_directories(game + "/sub/pages");
  write("game/sub/config.xml", "<game/>");
  write("a-file", "");
  fs::create_directories(dir + "/linked");
  fs::create_symlink(demo + "/pages/.vantrel-game", dir + "/linked/.vantrel-game");
  fs::create_directories(dir + "/blank");
  write("blank/.vantrel-game", "\n");

  const std::string own = "A game publishes only into a folder of its own: ";
  const std::string another = "name a new or empty folder for this game's pages (path-to-pages)";
  const struct {
    std::string folder, expected;
    Unmarked unmarked = Unmarked::kAdoptInGameFolder;
  } cases[] = {
      {game, "game folder"},
      {game + "/", "game folder"},
      {game + "/pages/../", "game folder"},
      {game + "/new/", "to mark"},
      {dir + "/empty/", "to mark"},
      {dir + "/new/", "to mark"},
      {dir + "/ours/", "marked"},
      // A game moved, and linked from where it was.
      {dir + "/moved", "marked"},
      // Pages published before folders were marked: adopted where they lie in the
      // game's folder, never at set-up, when the game has published nothing yet.
      {game + "/pages/", "to mark"},
      {game + "/pages/",
       "The pages folder " + game + "/pages holds files but no mark of this game. " + own +
           another + ", or, if the files there are this game's own pages, write the line " + game +
           " into " + game + "/pages/.vantrel-game.",
       Unmarked::kRefuse},
      {demo + "/pages/", "The pages folder " + demo + "/pages holds the pages of the game in " +
                             demo + ". " + own + another + "."},
      {dir + "/linked/",
       "The pages folder " + dir +
           "/linked holds a mark .vantrel-game that names no "
           "game (it is a symbolic link). If the folder is this game's own, write the line " +
           game + " into " + dir + "/linked/.vantrel-game; otherwise " + another + "."},
      {dir + "/blank/",
       "The pages folder " + dir +
           "/blank holds a mark .vantrel-game that names no "
           "game (it holds no folder's name). If the folder is this game's own, write the line " +
           game + " into " + dir + "/blank/.vantrel-game; otherwise " + another + "."},
      {dir + "/public/", "The pages folder " + dir +
                             "/public holds files but no mark of this game. " + own + another +
                             ", or, if the files there are this game's own pages, write the line " +
                             game + " into " + dir + "/public/.vantrel-game."},
      // Even empty, or not made yet: the other game may be about to publish there.
      {demo + "/spare/", "The pages folder " + demo + "/spare lies in the folder of the game in " +
                             demo + ". " + own +
                             "name a new or empty folder outside it for this game's pages "
                             "(path-to-pages)."},
      {demo + "/", "The pages folder " + demo +
                       " is the folder of another game, which holds its "
                       "config.xml. " +
                       own + another + "."},
      {demo + "/later/", "The pages folder " + demo + "/later lies in the folder of the game in " +
                             demo + ". " + own +
                             "name a new or empty folder outside it for this game's pages "
                             "(path-to-pages)."},
      {game + "/sub/pages/", "The pages folder " + game +
                                 "/sub/pages lies in the folder of the game in " + game + "/sub. " +
                                 own +
                                 "name a new or empty folder outside it for this "
                                 "game's pages (path-to-pages)."},
      {dir, "The pages folder " + dir + " holds this game's own folder, " + game +
                ": name a folder of its own for the pages (path-to-pages), such as pages/ in the "
                "game's folder."},
      {"/", "The pages folder / holds this game's own folder, " + game +
                ": name a folder of its own for the pages (path-to-pages), such as pages/ in the "
                "game's folder."},
      {dir + "/a-file/", "The pages folder " + dir + "/a-file is not a folder: " + another + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(checked(c.folder, c.unmarked), c.expected);
  }
  // Checking writes nothing.
  EXPECT_FALSE(fs::exists(game + "/pages/.vantrel-game"));
  EXPECT_FALSE(fs::exists(dir + "/new"));
}

TEST_F(PagesFolderTest, AMarkNamesTheGameAndOnlyTheFirstOfTwoGamesGetsAFolder) {
  fs::create_directories(dir + "/pages");
  PagesFolder::mark(dir + "/pages", game + "/");
  EXPECT_EQ(readFile(dir + "/pages/.vantrel-game"), game + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/pages/.vantrel-game").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(checked(dir + "/pages"), "marked");
  // Marking again changes nothing; the other game, come second, is refused.
  PagesFolder::mark(dir + "/pages", game);
  try {
    PagesFolder::mark(dir + "/pages", demo);
    ADD_FAILURE() << "the demo took a folder this game had marked";
  } catch (const IOException& e) {
    EXPECT_EQ(e.getMessage(), "The pages folder " + dir + "/pages holds the pages of the game in " +
                                  game +
                                  ". A game publishes only into a folder of its own: name a "
                                  "new or empty folder for this game's pages (path-to-pages).");
  }
  EXPECT_EQ(readFile(dir + "/pages/.vantrel-game"), game + "\n");
  // Nothing but the mark: its temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/pages"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace oxmere
