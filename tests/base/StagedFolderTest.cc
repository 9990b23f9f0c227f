// A folder's new contents written beside it and switched in by one rename: what
// the folder holds before and after, what is kept, what a writer that never
// commits leaves, and which folders cannot be switched so.
#include "base/StagedFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/PageSetFaults.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::snapshotOf;
using Files = std::map<std::string, std::string>;

class StagedFolderTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    folder = dir + "/pages";
  }
  // The names beside the folder, the folder itself left out.
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "pages") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder;
};

TEST_F(StagedFolderTest, CommitReplacesTheFolderWholeAndKeepsWhatTheNewContentsLack) {
  fs::create_directories(folder + "/img");
  write("pages/news00.html", "old news");
  write("pages/stale.html", "an old page no run writes now");
  write("pages/img/dagger.png", "png");
  write("pages/news00.html.tmp.AbCdEf", "a killed writer's unfinished file");
  fs::create_symlink("img/dagger.png", folder + "/logo.png");
  ::chmod(folder.c_str(), 02770);
  {
    StagedFolder staged(folder + "/");  // as "path-to-pages" names it
    EXPECT_EQ(staged.path(), dir + "/.pages.new");
    EXPECT_EQ(staged.target(), folder);
    // Kept early: everything but the pages that will be written anew.
    staged.carryOver([](const std::string& name) { return name.ends_with(".html"); });
    EXPECT_EQ(readFile(staged.path() + "/img/dagger.png"), "png");
    EXPECT_FALSE(fs::exists(staged.path() + "/stale.html"));
    std::ofstream(staged.path() + "/news00.html") << "new news";
    // Until the switch the folder is the old one.
    EXPECT_EQ(readFile(folder + "/news00.html"), "old news");
    staged.commit();
  }
  EXPECT_EQ(snapshotOf(folder), Files({{"news00.html", "new news"},
                                       {"stale.html", "an old page no run writes now"},
                                       {"img/dagger.png", "png"},
                                       {"logo.png", "png"}}));
  EXPECT_TRUE(fs::is_symlink(folder + "/logo.png"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  // The old contents are gone; only the lock stays beside the folder.
  EXPECT_EQ(beside(), std::vector<std::string>{".pages.lock"});
}

TEST_F(StagedFolderTest, WithoutCommitTheFolderStaysAsItWasAndTheNextWriterStartsClean) {
  fs::create_directories(folder);
  write("pages/news00.html", "old news");
  {
    StagedFolder staged(folder);
    std::ofstream(staged.path() + "/news00.html") << "new news";
  }
  EXPECT_EQ(snapshotOf(folder), Files({{"news00.html", "old news"}}));
  EXPECT_EQ(beside(), std::vector<std::string>{".pages.lock"});

  // A writer killed with a new folder half made, and one killed between the two
  // renames that replace the folder where it cannot be exchanged: the next writer
  // starts from the last whole folder.
  fs::create_directories(dir + "/.pages.new");
  write(".pages.new/news00.html", "half");
  fs::rename(folder, dir + "/.pages.old");
  {
    StagedFolder staged(folder);
    EXPECT_TRUE(fs::is_empty(staged.path()));
    EXPECT_EQ(snapshotOf(folder), Files({{"news00.html", "old news"}}));
    staged.commit();
  }
  EXPECT_EQ(snapshotOf(folder), Files({{"news00.html", "old news"}}));
  EXPECT_EQ(beside(), std::vector<std::string>{".pages.lock"});
}

TEST_F(StagedFolderTest, AFolderThatDoesNotExistYetIsMadeByTheCommit) {
  {
    StagedFolder staged(folder);
    std::ofstream(staged.path() + "/news00.html") << "news";
    staged.commit();
  }
  EXPECT_EQ(snapshotOf(folder), Files({{"news00.html", "news"}}));
}

TEST_F(StagedFolderTest, ALeftoverThisWriterCannotRemoveIsMovedAside) {
  // A file another user left in an earlier writer's folder, here one that nobody
  // may remove: publishing still goes on.
  fs::create_directories(dir + "/.pages.new");
  write(".pages.new/theirs.html", "x");
  const int fd = ::open((dir + "/.pages.new/theirs.html").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  std::vector<std::string> names;
  {
    StagedFolder staged(folder);
    staged.commit();
    names = beside();
  }
  flags = 0;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], ".pages.lock");
  EXPECT_EQ(names[1].rfind(".pages.new.left-", 0), 0u) << names[1];
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(StagedFolderTest, WrittenByRootTheNewContentsBelongToTheFoldersOwner) {
  // Symptom: the console run as root left page folders (.pages.new.left-...) that
  // the web program, publishing as the server's user, could not remove.
  if (::geteuid() != 0) GTEST_SKIP() << "only root writes another user's folder";
  const uid_t nobody = 65534;
  // The folder is the user's; while there is none, the folder it lies in is.
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the folder is the user's" : "the folder it lies in is the user's");
    fs::remove_all(folder);
    fs::remove_all(dir + "/.pages.lock");
    ASSERT_EQ(::chown(dir.c_str(), exists ? 0 : nobody, exists ? 0 : nobody), 0);
    if (exists) {
      fs::create_directories(folder);
      ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
      ::chmod(folder.c_str(), 02755);
    }
    {
      StagedFolder staged(folder);
      fs::create_directories(staged.path() + "/img");
      std::ofstream(staged.path() + "/img/dagger.png") << "png";
      std::ofstream(staged.path() + "/news00.html") << "news";
      fs::create_symlink("img/dagger.png", staged.path() + "/logo.png");
      staged.commit();
    }
    for (const std::string name : {"", "/img", "/img/dagger.png", "/news00.html", "/logo.png"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((folder + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, nobody) << name;
      EXPECT_EQ(st.st_gid, nobody) << name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    if (exists) EXPECT_EQ(st.st_mode & 07777, 02755u);
  }
  ::chown(dir.c_str(), 0, 0);
}

TEST_F(StagedFolderTest, FoldersThatCannotBeSwitched) {
  const std::string working = fs::current_path();
  fs::create_directories(folder + "/inner");
  write("file", "");
  ASSERT_EQ(::chdir((folder + "/inner").c_str()), 0);
  const struct {
    std::string folder;
    std::optional<std::string> why;
  } cases[] = {
      {dir + "/elsewhere/", std::nullopt},  // made by the commit
      {"../../elsewhere", std::nullopt},
      {"/", "it is the root folder"},
      {".", "it is the working folder or holds it"},
      {folder, "it is the working folder or holds it"},
      {dir + "/file/", "it is not a folder"},
      {"/proc", "it is a mount point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(StagedFolder::cannotSwitch(c.folder), c.why);
  }
  ASSERT_EQ(::chdir(working.c_str()), 0);
}

}  // namespace
}  // namespace oxmere
