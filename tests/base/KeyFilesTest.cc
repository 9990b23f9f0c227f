// The files beside the game's key: replaced whole, and what a writer killed
// mid-write left is cleared by the next writer.
#include "base/KeyFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/GameSecret.h"
#include "base/Tools.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

class KeyFilesTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
};

TEST_F(KeyFilesTest, TheTemporaryFilesOfKilledWritersAreRemovedAndLiveOnesKept) {
  // Symptom: ".form-marks.<pid>" and ".login-failures.<pid>" of requests killed
  // mid-write stayed in the game folder for good.
  const std::string gone = std::to_string(testsupport::endedProcess());
  const std::string live = std::to_string(getppid());
  const std::vector<std::string> stale = {".form-marks." + gone, ".login-failures." + gone,
                                          std::string(GameSecret::kFile) + "." + gone};
  const std::vector<std::string> kept = {".form-marks." + live, ".form-marks." + gone + "x",
                                         ".form-marks.old", ".login-ended." + gone,
                                         "email." + gone};
  for (const std::string& name : stale) write(name, "half");
  for (const std::string& name : kept) write(name, "half");
  const KeyFileLock lock;
  replaceKeyFile(".form-marks", "1 a\n");
  replaceKeyFile(".login-failures", "x y 1\n");
  EXPECT_EQ(Tools::readFile(".form-marks"), "1 a\n");
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  // The old list of ended log-ins has its own sweep (LoginToken::end).
  removeStaleTemporaries(".login-ended");
  EXPECT_FALSE(std::filesystem::exists(".login-ended." + gone));
}

}  // namespace
}  // namespace oxmere
