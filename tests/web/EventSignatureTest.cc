// The signature that lets a player's later add-event steps go on with the event
// their step 3 made: it holds for that player and that event, for an hour.
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "plugin/WebRequestState.h"
#include "records/Event.h"
#include "support/TestGame.h"
#include "web/Ownership.h"

namespace oxmere {
namespace {

class EventSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game's key lives in the working folder.
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(chdir(testsupport::makeTempDir("eventsig").c_str()), 0);
    Clock::setForTesting([this] { return now; });
    logIn("alice@example.org", "1767398400000.aa11");
  }
  void TearDown() override {
    Clock::setForTesting(nullptr);
    WebRequestState::authuser.clear();
    WebRequestState::authpw.clear();
    EXPECT_EQ(chdir(home), 0);
  }
  static void logIn(const std::string& user, const std::string& token) {
    WebRequestState::authuser = user;
    WebRequestState::authpw = token;
  }

  char home[4096] = {};
  int64_t now = 1767225600000;  // 1-1-2026 0:00:00
};

TEST_F(EventSignatureTest, HoldsForThePlayerAndTheEventThatMadeItForAnHour) {
  // A player whose log-in ended at the Add Death step lost their kill: logged in
  // again, the signature counted as unsigned and the death as "not yours". (Once a
  // signature never expired; it still must not serve another player or event.)
  Event* mine = Event::getByID(9);
  const std::string signature = ownership::eventSignature(mine);
  using ownership::Signed;
  struct Case {
    const char* what;
    std::string user, token;
    Event* event;
    std::string signature;
    int64_t later;
    Signed expected;
  };
  const std::string alice = WebRequestState::authuser, token = WebRequestState::authpw;
  std::string otherExpiry = signature;
  otherExpiry.replace(0, otherExpiry.find('.'), std::to_string(now + 2 * 3600000));
  const std::vector<Case> cases = {
      {"the same log-in", alice, token, mine, signature, 0, Signed::kYes},
      {"a minute before the hour is up", alice, token, mine, signature, 3599000, Signed::kYes},
      {"the hour is up", alice, token, mine, signature, 3600000, Signed::kExpired},
      {"the same user logged in again", alice, "1767402000000.bb22", mine, signature, 0,
       Signed::kYes},
      {"the same user logged in again after the hour", alice, "1767402000000.bb22", mine, signature,
       3600000, Signed::kExpired},
      {"another user", "bob@example.org", token, mine, signature, 0, Signed::kNo},
      {"another event", alice, token, Event::getByID(10), signature, 0, Signed::kNo},
      {"a later expiry written in", alice, token, mine, otherExpiry, 0, Signed::kNo},
      {"no signature", alice, token, mine, "", 0, Signed::kNo},
      {"no expiry", alice, token, mine, signature.substr(signature.find('.')), 0, Signed::kNo},
  };
  const int64_t made = now;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logIn(c.user, c.token);
    now = made + c.later;
    EXPECT_EQ(ownership::signedForUser(c.event, c.signature), c.expected);
  }
}

}  // namespace
}  // namespace oxmere
