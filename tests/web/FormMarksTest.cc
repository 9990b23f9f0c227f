// The used form marks: one file per mark, kept as long as its form may act, swept
// when that is past; and the age past which a form does not act.
#include "web/FormMarks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "exceptions/IOException.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

class FormMarksTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  // The entries of the folder, the sweep's marker left out, sorted.
  static std::vector<std::string> listed() {
    std::vector<std::string> names;
    DIR* folder = opendir(FormMarks::kFolder);
    while (const dirent* e = folder ? readdir(folder) : nullptr) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "swept") names.push_back(name);
    }
    if (folder) closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
  }
};

constexpr int64_t kHour = 3600000;

TEST_F(FormMarksTest, AMarkIsListedUntilItsFormExpiresAndASweepDropsItThen) {
  // Symptom guarded: a store of used marks that only ever grew, or dropped a mark
  // while its form could still act.
  const int64_t now = 100 * kHour;
  EXPECT_EQ(FormMarks::nextStep("aa01", now + kHour), std::nullopt);
  FormMarks::use("aa01", now + kHour, now);
  FormMarks::use("bb02", now + 2 * kHour, now, "round");
  FormMarks::use("bb02", now + 2 * kHour, now, "deaths:4");  // replaced, not added
  EXPECT_EQ(FormMarks::nextStep("aa01", now + kHour), "");
  EXPECT_EQ(FormMarks::nextStep("bb02", now + 2 * kHour), "deaths:4");
  EXPECT_EQ(listed(), (std::vector<std::string>{std::to_string(now + kHour) + "-aa01",
                                                std::to_string(now + 2 * kHour) + "-bb02"}));
  // Private to the game, like its key.
  struct stat st;
  ASSERT_EQ(stat(FormMarks::kFolder, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((std::string(FormMarks::kFolder) + "/" + listed()[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A post that stored nothing takes its mark off; the other stays.
  FormMarks::release("bb02", now + 2 * kHour);
  FormMarks::release("bb02", now + 2 * kHour);  // gone already: nothing to do
  EXPECT_EQ(FormMarks::nextStep("bb02", now + 2 * kHour), std::nullopt);

  // Swept no sooner than an interval after its expiry, and at most once an
  // interval; a name that is no mark's is left alone, and the list an earlier
  // version kept goes.
  std::ofstream(std::string(FormMarks::kFolder) + "/notes") << "x";
  std::ofstream(FormMarks::kFile) << "900 old\n";
  const int64_t expired = now + kHour + FormMarks::kSweepInterval;
  FormMarks::use("cc03", expired + kHour, expired - 1);
  EXPECT_EQ(FormMarks::nextStep("aa01", now + kHour), "") << "swept before its time";
  EXPECT_EQ(access(FormMarks::kFile, F_OK), -1);
  FormMarks::use("dd04", expired + kHour, expired);
  EXPECT_EQ(FormMarks::nextStep("aa01", now + kHour), "") << "swept twice in one interval";
  FormMarks::use("ee05", expired + kHour, expired + FormMarks::kSweepInterval);
  EXPECT_EQ(FormMarks::nextStep("aa01", now + kHour), std::nullopt);
  EXPECT_EQ(listed(), (std::vector<std::string>{std::to_string(expired + kHour) + "-cc03",
                                                std::to_string(expired + kHour) + "-dd04",
                                                std::to_string(expired + kHour) + "-ee05",
                                                "notes"}));

  // A step cut short by a kill is no step, but the mark is used all the same.
  std::ofstream(std::string(FormMarks::kFolder) + "/" + std::to_string(now) + "-ff06")
      << "deaths:";
  EXPECT_EQ(FormMarks::nextStep("ff06", now), "");
  // Only a mark's hex names a file.
  EXPECT_THROW(FormMarks::use("../x", now, now), IOException);
}

TEST_F(FormMarksTest, AFormActsForItsLifetimeAfterItWasMade) {
  const int64_t made = 1000 * kHour;
  const struct {
    int64_t now;
    bool fresh;
  } cases[] = {
      {made, true},
      {made + FormMarks::kLifetime - 1, true},
      {made + FormMarks::kLifetime, false},
      {made + 9 * kHour, false},
      // The clock stepped back: a form made "later" still acts, within a lifetime.
      {made - kHour, true},
      {made - FormMarks::kLifetime, false},
      // A token's mark read as a time from long ago or far ahead.
      {0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - made);
    EXPECT_EQ(FormMarks::fresh(made, c.now), c.fresh);
  }
}

}  // namespace
}  // namespace oxmere
