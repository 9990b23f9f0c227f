// The record of failed log-ins and the waits it imposes, at chosen wall-clock times.
#include "base/LoginThrottle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/GameSecret.h"
#include "base/KeyFolder.h"
#include "base/Tools.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

constexpr int64_t kSecond = 1000;
constexpr int64_t kStart = 1800000000000;

class LoginThrottleTest : public testsupport::ScratchDirTest {
 protected:
  // The record lives beside the game's key, in the working folder.
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  std::optional<int64_t> until(const std::string& address, const std::string& client, int64_t now) {
    return LoginThrottle(address, {client}, now).refusedUntil();
  }
  void fail(const std::string& address, const std::string& client, int64_t now) {
    EXPECT_TRUE(LoginThrottle(address, {client}, now).recordFailure());
  }
  static LoginThrottle::Client device(const std::string& id) { return {id, true}; }
  // The files of the record's folder, but the sweep's marker, sorted.
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(LoginThrottle::kFolder))
      if (e.path().filename() != KeyFolder::kSweptMarker) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LoginThrottleTest, FromTheFifthFailureTheClientWaitsLongerEachTimeUpToTheCap) {
  // Symptom: 200 wrong guesses at 7 a second, and the right password still
  // accepted right after.
  int64_t now = kStart;
  for (int i = 0; i < 4; ++i) {
    fail("ann@example.org", "10.0.0.1", now);
    now += kSecond;
  }
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", now), std::nullopt);
  // Each further failure is made as soon as the last wait is over.
  for (const int64_t wait : {15, 30, 60, 120, 240, 300, 300}) {
    SCOPED_TRACE(wait);
    fail("ann@example.org", "10.0.0.1", now);
    // The case of the address's letters makes no other address.
    EXPECT_EQ(until("ANN@Example.org", "10.0.0.1", now), now + wait * kSecond);
    EXPECT_EQ(until("ann@example.org", "10.0.0.1", now + wait * kSecond), std::nullopt);
    now += wait * kSecond;
  }
  // Another client, and another address from the same client, may go on.
  EXPECT_EQ(until("ann@example.org", "10.0.0.2", now - kSecond), std::nullopt);
  EXPECT_EQ(until("bob@example.org", "10.0.0.1", now - kSecond), std::nullopt);
  // Failures older than the window no longer count: a fresh one is the first.
  fail("ann@example.org", "10.0.0.1", now + LoginThrottle::kWindow);
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", now + LoginThrottle::kWindow), std::nullopt);
}

TEST_F(LoginThrottleTest, GuessesFromEverywhereHoldOthersBackBrieflyAndSuccessForgetsOnlyItsOwn) {
  // Symptom guarded: one player guessing must not keep the umpire out for long.
  int64_t now = kStart;
  for (int i = 0; i < LoginThrottle::kAddressFailures; ++i)
    fail("umpire@example.org", "10.1.0." + std::to_string(i % 4), now += kSecond);
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), now + LoginThrottle::kAddressWait);
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now + LoginThrottle::kAddressWait),
            std::nullopt);
  // A success forgets the failures of its own client only (the others' last one
  // was 2 seconds ago), and with them the hold on everyone.
  LoginThrottle("umpire@example.org", {"10.1.0.0"}, now).succeeded();
  EXPECT_EQ(until("umpire@example.org", "10.1.0.0", now), std::nullopt);
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), std::nullopt);
  EXPECT_EQ(until("umpire@example.org", "10.1.0.1", now),
            now - 2 * kSecond + LoginThrottle::kClientFirstWait);
}

TEST_F(LoginThrottleTest, AnUnknownClientIsEveryoneSoItsWaitStaysShort) {
  // Symptom guarded: without the client's address, five wrong guesses by anyone
  // would keep everyone out of the address for minutes on end.
  int64_t now = kStart;
  for (int i = 0; i < 7; ++i) fail("umpire@example.org", "", now += kSecond);
  EXPECT_EQ(until("umpire@example.org", "", now), now + LoginThrottle::kAddressWait);
}

TEST_F(LoginThrottleTest, AKnownDeviceCountsOnlyItsOwnFailuresAndTheyStillSlowIt) {
  // Symptom: guesses from a handful of other addresses kept the umpire's own
  // browser out for as long as they went on.
  int64_t now = kStart;
  for (int i = 0; i < 40; ++i)
    fail("umpire@example.org", "10.2.0." + std::to_string(i % 8), now += kSecond);
  const int64_t lastGuess = now;
  // A browser without a device cookie is held back with everyone...
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), now + LoginThrottle::kAddressWait);
  // ...the known device is not, wherever it connects from.
  EXPECT_EQ(LoginThrottle("umpire@example.org", device("dev-a"), now).refusedUntil(), std::nullopt);
  // Its own failures count as any client's, and its success forgets only them.
  for (int i = 0; i < LoginThrottle::kClientFailures; ++i)
    EXPECT_TRUE(
        LoginThrottle("umpire@example.org", device("dev-a"), now += kSecond).recordFailure());
  EXPECT_EQ(LoginThrottle("umpire@example.org", device("dev-a"), now).refusedUntil(),
            now + LoginThrottle::kClientFirstWait);
  EXPECT_EQ(LoginThrottle("umpire@example.org", device("dev-b"), now).refusedUntil(), std::nullopt);
  // Nor is it the network address of the same text.
  EXPECT_EQ(until("umpire@example.org", "dev-a", now), now + LoginThrottle::kAddressWait);
  LoginThrottle("umpire@example.org", device("dev-a"), now).succeeded();
  EXPECT_EQ(LoginThrottle("umpire@example.org", device("dev-a"), now).refusedUntil(), std::nullopt);
  // The others' guesses still hold everyone else back.
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), lastGuess + LoginThrottle::kAddressWait);
}

TEST_F(LoginThrottleTest, FailuresDatedAfterTheClockAreKeptWhenItStepsBack) {
  // Symptom: after the clock stepped back, the failures it dated later were
  // dropped, and the next write forgot them: the guesser started afresh.
  int64_t later = kStart + 3600 * kSecond;
  for (int i = 0; i < LoginThrottle::kClientFailures; ++i)
    fail("ann@example.org", "10.0.0.1", later += kSecond);
  const int64_t back = kStart;
  // They count as made now: the wait is the first one, from now.
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", back), back + LoginThrottle::kClientFirstWait);
  // Another client's write keeps them.
  fail("bob@example.org", "10.0.0.2", back);
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", back), back + LoginThrottle::kClientFirstWait);
  // And they lapse a window after the time they were taken at.
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", back + LoginThrottle::kWindow), std::nullopt);
}

TEST_F(LoginThrottleTest, TheRecordIsPrivateNamesNobodyAndSaysWhenToTryAgain) {
  fail("ann@example.org", "10.0.0.1", kStart);
  struct stat st {};
  ASSERT_EQ(stat(LoginThrottle::kFolder, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<std::string> files = entries();
  ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
  const std::string file = std::string(LoginThrottle::kFolder) + "/" + files[0];
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = files[0] + Tools::readFile(file);
  EXPECT_EQ(text.find("ann"), std::string::npos) << text;
  EXPECT_EQ(text.find("10.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(LoginThrottle::waitLine(kStart + 15 * kSecond, kStart),
            "Too many failed log-ins for this address: try again in 15 seconds.");
  EXPECT_EQ(LoginThrottle::waitLine(kStart + 1, kStart),
            "Too many failed log-ins for this address: try again in 1 second.");
  EXPECT_EQ(LoginThrottle::waitLine(kStart + 240 * kSecond, kStart),
            "Too many failed log-ins for this address: try again in 4 minutes.");
}

TEST_F(LoginThrottleTest, AFloodOfFailuresAtOtherAddressesKeepsTheHeldAddressHeld) {
  // Symptom: 5,100 failed log-ins to junk addresses dropped the umpire's address's
  // failures from the record, and 20 guesses went through at once.
  int64_t now = kStart;
  for (int i = 0; i < LoginThrottle::kAddressFailures; ++i)
    fail("umpire@example.org", "10.1.0." + std::to_string(i % 4), now += kSecond);
  const int64_t lastGuess = now;
  for (int i = 0; i < 6000; ++i)
    fail("junk" + std::to_string(i) + "@example.org", "10.3.0." + std::to_string(i % 16), now += 2);
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), lastGuess + LoginThrottle::kAddressWait);
  // One file an address: the check reads the umpire's alone.
  EXPECT_EQ(entries().size(), 6001u);
  // Once the hold is over, the next guess is held again: all 21 still count.
  now = lastGuess + LoginThrottle::kAddressWait;
  EXPECT_EQ(until("umpire@example.org", "10.9.9.9", now), std::nullopt);
  fail("umpire@example.org", "10.9.9.9", now);
  EXPECT_EQ(until("umpire@example.org", "10.8.8.8", now), now + LoginThrottle::kAddressWait);
}

TEST_F(LoginThrottleTest, ASweepRemovesWhatNoLongerCountsAndLeavesAnAttemptUnderWay) {
  // Symptom guarded: one file per junk address tried, kept for good, would fill
  // the disk and the folder.
  for (int i = 0; i < 50; ++i)
    fail("junk" + std::to_string(i) + "@example.org", "10.3.0.1", kStart);
  fail("ann@example.org", "10.0.0.1", kStart + 90 * kSecond);
  // The temporary file of a request killed in a rewrite.
  const std::string killed = std::string(LoginThrottle::kFolder) + "/" + entries().at(0) + "." +
                             std::to_string(testsupport::endedProcess());
  std::ofstream(killed) << "F x 1\n";
  const int64_t later = kStart + LoginThrottle::kWindow + LoginThrottle::kSweepInterval;
  {
    // An attempt under way at an address without failures: its file is empty.
    LoginThrottle underWay("bob@example.org", {"10.0.0.2"}, later);
    fail("cy@example.org", "10.0.0.3", later);
    // Left: Ann's failure (within the window), Bob's attempt and Cy's failure.
    EXPECT_EQ(entries().size(), 3u) << testing::PrintToString(entries());
    EXPECT_FALSE(std::filesystem::exists(killed));
    ASSERT_TRUE(underWay.recordFailure());
  }
  for (int i = 1; i < LoginThrottle::kClientFailures; ++i)
    fail("bob@example.org", "10.0.0.2", later);
  EXPECT_EQ(until("bob@example.org", "10.0.0.2", later), later + LoginThrottle::kClientFirstWait);
  // The next sweep waits for its interval; then Ann's file goes too.
  fail("dee@example.org", "10.0.0.4", later + LoginThrottle::kSweepInterval - 1);
  EXPECT_EQ(entries().size(), 4u);
  fail("dee@example.org", "10.0.0.4", later + LoginThrottle::kSweepInterval);
  EXPECT_EQ(entries().size(), 3u);
}

TEST_F(LoginThrottleTest, TheListAnEarlierVersionKeptIsCarriedOverOnce) {
  // The list's lines as that version wrote them: keyed address, keyed client, time.
  auto key = [](const std::string& what, const std::string& text) {
    return GameSecret::sign("login-failure|" + what + "|" + text).substr(0, 32);
  };
  std::string list;
  for (int i = 0; i < LoginThrottle::kClientFailures; ++i)
    list += key("address", "ann@example.org") + " " + key("client", "10.0.0.1") + " " +
            std::to_string(kStart + i * kSecond) + "\n";
  list += key("address", "bob@example.org") + " " + key("client", "10.0.0.1") + " " +
          std::to_string(kStart - LoginThrottle::kWindow) + "\n";
  write(LoginThrottle::kFile, list);
  const std::string killed =
      std::string(LoginThrottle::kFile) + "." + std::to_string(testsupport::endedProcess());
  write(killed, list);
  const int64_t now = kStart + 5 * kSecond;
  const int64_t held = kStart + 4 * kSecond + LoginThrottle::kClientFirstWait;
  EXPECT_EQ(until("Ann@example.org", "10.0.0.1", now), held);
  EXPECT_FALSE(std::filesystem::exists(LoginThrottle::kFile));
  EXPECT_FALSE(std::filesystem::exists(killed));
  // A request of that version still running writes the list again: nothing
  // counts twice (ten failures would mean a longer wait).
  write(LoginThrottle::kFile, list);
  EXPECT_EQ(until("ann@example.org", "10.0.0.1", now), held);
  EXPECT_EQ(until("bob@example.org", "10.0.0.1", now), std::nullopt);
}

}  // namespace
}  // namespace oxmere
