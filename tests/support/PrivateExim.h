// A private Exim for a test's game (scripts/localmail.sh): it delivers into
// GAMEDIR/mail/delivered, one file per message, and its sendmail program is
// GAMEDIR/mail/sendmail.
#pragma once

#include <filesystem>
#include <string>

#include "support/TestGame.h"

namespace testsupport {

// Starts it; the result is the failure's standard error, empty when it started.
inline std::string startPrivateExim(const std::string& gameDir) {
  // Exim delivers as nobody when run by root: it must reach the folder.
  std::filesystem::permissions(
      gameDir,
      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
          std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  const ProgramResult r =
      runProgram({std::string(VANTREL_SOURCE_DIR) + "/scripts/localmail.sh", gameDir + "/mail"});
  return r.status == 0 ? std::string() : "localmail.sh failed: " + r.err;
}

}  // namespace testsupport
