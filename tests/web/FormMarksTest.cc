// The list of used form marks: an entry lasts as long as the log-in its form needs,
// and expired entries leave the list whenever a mark is added.
#include "web/FormMarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/ScratchDir.h"

namespace oxmere {
namespace {

class FormMarksTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  static std::string list() {
    std::ifstream file(FormMarks::kFile);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
};

TEST_F(FormMarksTest, MarksAreUsedUntilTheyExpireAndExpiredOnesLeaveTheList) {
  // Symptom guarded: a list of used marks that only ever grew.
  EXPECT_FALSE(FormMarks::used("aa", 1000));
  std::ofstream(FormMarks::kFile) << "900 old\nnot a line\n5000 kept\n";
  EXPECT_FALSE(FormMarks::used("old", 1000));
  EXPECT_TRUE(FormMarks::used("kept", 1000));
  FormMarks::use("aa", 3000, 1000);
  FormMarks::use("aa", 4000, 1000);  // twice: listed once, with the later expiry
  EXPECT_EQ(list(), "5000 kept\n4000 aa\n");
  EXPECT_TRUE(FormMarks::used("aa", 3999));
  EXPECT_FALSE(FormMarks::used("aa", 4000));
  EXPECT_FALSE(FormMarks::used("a", 1000));
  // Private to the game, like its key.
  struct stat st;
  ASSERT_EQ(stat(FormMarks::kFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace oxmere
