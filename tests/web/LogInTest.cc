// Logging in to the real umpire.cgi: what a failed try says, addresses whose
// letters differ in case, guesses slowed per address and client, the browsers
// known to an address, and the files beside the key that log-ins write.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "base/Clock.h"
#include "base/LoginThrottle.h"
#include "support/PageSetFaults.h"
#include "support/ScratchDir.h"
#include "web/KnownDevice.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

std::string headerValue(const CgiAnswer& a, const std::string& name) {
  for (const std::string& h : a.headers)
    if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
  return "";
}

// The log-in page after a failed try with `address` typed.
std::string refusedPage(const std::string& line, const std::string& address) {
  return logInPage("umpire.cgi?", address, line,
                   "<a href=\"umpire.cgi\">Go Back to Function List</a>\n", "umpire@example.org");
}

TEST_F(UmpireTest, AFailedLogInSaysSoAlikeForAnAddressThatExistsAndOneThatDoesNot) {
  // Symptom: a failed log-in showed the form again with no word of why.
  for (const auto& [address, password] : {std::pair<std::string, std::string>{kPlayer, "wrong"},
                                          {"nobody@example.org", kPlayerPassword},
                                          {kPlayer, ""}}) {
    SCOPED_TRACE(address + " " + password);
    const CgiAnswer a = logIn(address, password);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(a.cookies().empty());
    EXPECT_EQ(a.page, refusedPage("Wrong address or password.", address));
  }
}

TEST_F(UmpireTest, TheAddressLogsInWhateverTheCaseOfItsLetters) {
  // Symptom: "Ann@Example.org" did not match "ann@example.org".
  const CgiAnswer a = logIn("ALICE@Example.ORG", kPlayerPassword);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(a.cookies().size(), 3u) << a.page;
  // From here on the user is the address as stored.
  EXPECT_TRUE(a.cookies()[1].starts_with("authuser=alice%40example.org;")) << a.cookies()[1];
  // And the token names the row of the address as stored.
  EXPECT_TRUE(std::regex_search(
      cookieHeader(a),
      std::regex("authpw=[0-9]+\\." + std::to_string(playerId(kPlayer)) + "\\.[0-9a-f]{64}")))
      << cookieHeader(a);
  EXPECT_NE(umpire({"", "", cookieHeader(a)}).page.find("Select Command"), std::string::npos);
  // The umpire so logged in is the umpire: the root-only commands are listed.
  const CgiAnswer root = logIn("Umpire@Example.org", kRootPassword);
  EXPECT_NE(root.page.find("umpire.cgi?dump-state"), std::string::npos) << root.page;
}

TEST_F(UmpireTest, GuessesAreSlowedForTheGuesserWithoutLockingOthersOut) {
  // Symptom: 200 wrong guesses at 7 a second, and the right password was still
  // accepted right after.
  auto from = [this](const std::string& client, const std::string& address,
                     const std::string& password) {
    CgiRequest request("", "authuser=" + formEncode(address) + "&authpw=" + formEncode(password) +
                               "&authlogin=true");
    request.env["REMOTE_ADDR"] = client;
    return umpire(request);
  };
  for (const std::string& address : {std::string(kPlayer), std::string("nobody@example.org")}) {
    SCOPED_TRACE(address);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(from("10.0.0.1", address, "guess" + std::to_string(i)).page,
                refusedPage("Wrong address or password.", address));
    // The right password too waits, typed in any case: the same answer for an
    // address that does not exist.
    const CgiAnswer waitsToo =
        from("10.0.0.1", address == kPlayer ? "Alice@Example.org" : address, kPlayerPassword);
    ASSERT_EQ(waitsToo.status, 0) << waitsToo.err;
    EXPECT_TRUE(waitsToo.cookies().empty());
    EXPECT_NE(std::find(waitsToo.headers.begin(), waitsToo.headers.end(),
                        "Status: 429 Too Many Requests"),
              waitsToo.headers.end());
    const int seconds = std::stoi(headerValue(waitsToo, "Retry-After"));
    EXPECT_GT(seconds, 0);
    EXPECT_LE(seconds, 15);
    EXPECT_NE(waitsToo.page.find("<p>\n   Too many failed log-ins for this address: try again in "),
              std::string::npos)
        << waitsToo.page;
  }
  // Another client logs in at once.
  EXPECT_EQ(from("10.0.0.2", kPlayer, kPlayerPassword).cookies().size(), 3u);
}

bool isStatus(const CgiAnswer& a, const std::string& status) {
  return std::find(a.headers.begin(), a.headers.end(), "Status: " + status) != a.headers.end();
}

// The Cookie header part "name=value" of a Set-Cookie line.
std::string sent(const std::string& setCookie) { return setCookie.substr(0, setCookie.find(';')); }

// Log-ins posted from a client (REMOTE_ADDR) carrying a Cookie header.
class KnownDeviceTest : public UmpireTest {
 protected:
  CgiAnswer attempt(const std::string& client, const std::string& address,
                    const std::string& password, const std::string& cookie = "") {
    CgiRequest request(
        "",
        "authuser=" + formEncode(address) + "&authpw=" + formEncode(password) + "&authlogin=true",
        cookie);
    request.env["REMOTE_ADDR"] = client;
    return umpire(request);
  }
  // One more wrong guess at the umpire's address from another client, recorded
  // just now as a request records it: whatever the machine's load made of the
  // time since the last one, everyone without a known device is held back again.
  void guessedJustNow() {
    ASSERT_EQ(chdir(gameDir.c_str()), 0);
    ASSERT_TRUE(LoginThrottle(kRoot, {"10.9.9.9"}, Clock::currentTimeMillis()).recordFailure());
  }
  static bool heldBack(const CgiAnswer& a) {
    return isStatus(a, "429 Too Many Requests") && a.cookies().empty() &&
           a.page.find("Too many failed log-ins for this address") != std::string::npos;
  }
  static bool loggedIn(const CgiAnswer& a) {
    return a.status == 0 && a.cookies().size() == 3 &&
           a.page.find(pageHead("Select Command")) != std::string::npos;
  }
};

TEST_F(KnownDeviceTest, TheUmpiresBrowserLogsInAtOnceWhileOthersGuessAndANewBrowserWaits) {
  // Symptom: wrong guesses from six other addresses kept the umpire's right
  // password at "429 Too many failed log-ins for this address" for as long as
  // they went on.
  const int64_t before = Clock::currentTimeMillis();
  const CgiAnswer first = attempt("10.0.0.1", kRoot, kRootPassword);
  ASSERT_TRUE(loggedIn(first)) << first.err << first.page;
  const std::string device = first.cookies()[2];
  // Host-only, Secure and HttpOnly, for the program's folder, for a year.
  ASSERT_EQ(chdir(gameDir.c_str()), 0);  // the names are keyed with the game's key
  const std::string name = KnownDevice::cookieName(kRoot);
  EXPECT_TRUE(device.starts_with(name + "=")) << device;
  EXPECT_EQ(device.find("domain="), std::string::npos) << device;
  EXPECT_NE(device.find("; path=/ketterby; expires="), std::string::npos) << device;
  EXPECT_TRUE(device.ends_with(" GMT; secure; HttpOnly; SameSite=Strict")) << device;
  const std::optional<int64_t> expiry = KnownDevice::expiryOf(sent(device).substr(name.size() + 1));
  ASSERT_TRUE(expiry.has_value()) << device;
  EXPECT_GE(*expiry, before + KnownDevice::kLifetime);
  EXPECT_LE(*expiry, Clock::currentTimeMillis() + KnownDevice::kLifetime);

  // 40 failures from eight other clients; the umpire's own network address (a
  // shared one) guesses too, often enough to be held back itself.
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string client = i % 4 == 0 ? "10.0.0.1" : "10.0.0." + std::to_string(10 + i % 8);
    const CgiAnswer a = attempt(client, kRoot, "guess" + std::to_string(i));
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(a.cookies().empty());
    refused += heldBack(a);
  }
  EXPECT_GE(refused, 1);

  // The umpire's browser, from that address, with the right password: at once.
  guessedJustNow();
  const CgiAnswer again = attempt("10.0.0.1", kRoot, kRootPassword, sent(device));
  EXPECT_TRUE(loggedIn(again)) << again.page;
  // The same device, its cookie renewed.
  ASSERT_EQ(again.cookies().size(), 3u);
  const auto idOf = [](const std::string& cookie) {
    const size_t dot = cookie.find('.');
    return cookie.substr(dot, cookie.find('.', dot + 1) - dot);
  };
  EXPECT_EQ(idOf(sent(again.cookies()[2])), idOf(sent(device)));

  // A new browser waits, with the right password, from anywhere; so does one whose
  // device cookie is forged, expired, or another address's.
  std::string forged = sent(device);
  forged.back() = forged.back() == '0' ? '1' : '0';
  const std::string alices = sent(attempt("10.0.0.50", kPlayer, kPlayerPassword).cookies().at(2));
  const struct {
    const char* what;
    std::string cookie;
  } strangers[] = {
      {"no cookie", ""},
      {"a forged cookie", forged},
      {"an expired cookie",
       name + "=" + KnownDevice::make(kRoot, "0123", Clock::currentTimeMillis() - 1000)},
      {"another address's cookie", name + alices.substr(alices.find('='))},
  };
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.what);
    guessedJustNow();
    for (const std::string client : {"10.0.0.99", "10.0.0.1"})
      EXPECT_TRUE(heldBack(attempt(client, kRoot, kRootPassword, stranger.cookie)));
  }
}

TEST_F(KnownDeviceTest, AKnownBrowserThatGuessesIsSlowedByItsOwnFailures) {
  // Symptom guarded: a stolen device cookie must not be a way around the wait.
  const std::string device = sent(attempt("10.0.0.1", kPlayer, kPlayerPassword).cookies().at(2));
  for (int i = 0; i < LoginThrottle::kClientFailures; ++i)
    EXPECT_EQ(attempt("10.0.0." + std::to_string(20 + i), kPlayer, "guess", device).page,
              refusedPage("Wrong address or password.", kPlayer));
  // From any address: the device's own failures count, wherever they came from.
  EXPECT_TRUE(heldBack(attempt("10.0.0.30", kPlayer, kPlayerPassword, device)));
  // Another browser is not held back, nor is the same browser at another address.
  EXPECT_TRUE(loggedIn(attempt("10.0.0.31", kPlayer, kPlayerPassword)));
  EXPECT_TRUE(loggedIn(attempt("10.0.0.30", kRoot, kRootPassword, device)));
}

TEST_F(KnownDeviceTest, ABrowserKeepsOnlyItsNewestDeviceCookies) {
  // Symptom guarded: a browser shared by many players would gather a cookie per
  // address, past what the server takes in one request header.
  std::string jar;
  for (size_t i = 0; i < KnownDevice::kMaxPerBrowser; ++i)
    jar += std::string(KnownDevice::kCookiePrefix) + "x" + std::to_string(i) + "=" +
           std::to_string(1800000000000 + (i == 3 ? -1 : int64_t(i))) + ".id.mac; ";
  const CgiAnswer a = attempt("10.0.0.1", kPlayer, kPlayerPassword, jar + "other=1");
  ASSERT_TRUE(a.status == 0) << a.err;
  ASSERT_EQ(chdir(gameDir.c_str()), 0);  // the names are keyed with the game's key
  const std::vector<std::string> cookies = a.cookies();
  ASSERT_EQ(cookies.size(), 4u) << a.page;
  // The oldest goes, the newest is the address's own.
  EXPECT_TRUE(cookies[2].starts_with(std::string(KnownDevice::kCookiePrefix) +
                                     "x3=; path=/ketterby; expires=Thu, 01-Jan-1970"))
      << cookies[2];
  EXPECT_TRUE(cookies[3].starts_with(KnownDevice::cookieName(kPlayer) + "=")) << cookies[3];
}

TEST_F(UmpireTest, AMalformedEscapeInTheQueryIsRefusedWhereverTheQueryIsRead) {
  // Symptom: a malformed "%" escape was said to get the 400 page, yet "?a=%4" did
  // not: without ./CGI.so the program never reads a query that holds "=" (only one
  // without, which the server passes as its argument).
  const std::string login = cookieHeader(logIn(kRoot, kRootPassword));
  struct Case {
    std::string query;
    bool native;
    int at;  // the byte of the '%' the page names; -1: the query is not read at all
  };
  const Case cases[] = {
      {"a=%4", true, 2},
      {"dump-state&a=%zz", true, 13},
      {"edit-event,%4", true, 11},
      {"%", true, 0},
      {"edit-event,%4", false, 11},
      {"a=%4", false, -1},
      {"dump-state&a=%4", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + (c.native ? " with CGI.so" : " without"));
    const CgiAnswer a = umpire({c.query, "", login}, c.native);
    if (c.at < 0) {
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(a.page, umpire({"", "", login}, c.native).page);
      continue;
    }
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(isStatus(a, "400 Bad Request")) << testing::PrintToString(a.headers);
    EXPECT_TRUE(a.page.starts_with(
        pageHead("Input Refused") + "<p>\n   Malformed request: &#39;%&#39; at byte " +
        std::to_string(c.at) + " is not followed by two hexadecimal digits."))
        << a.page;
  }
}

TEST_F(UmpireTest, AMalformedEscapeIsRefusedBeforeItEatsTheNextField) {
  // Symptom: "authuser=%zz%&authpw=%%%" took "%&a" for an escape; the page said
  // "The value sent as "uthpw" holds U+0000".
  const std::string before = rowCounts();
  const CgiAnswer a = umpire({"", "authuser=%zz%&authpw=%%%&authlogin=true"});
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(isStatus(a, "400 Bad Request")) << testing::PrintToString(a.headers);
  EXPECT_TRUE(a.page.starts_with(pageHead("Input Refused") +
                                 "<p>\n   Malformed request: &#39;%&#39; at byte 9 is not "
                                 "followed by two hexadecimal digits."))
      << a.page;
  EXPECT_EQ(a.page.find("uthpw"), std::string::npos);
  EXPECT_EQ(rowCounts(), before);
  // Another site's cookie on this host with such a text costs nothing.
  const std::string login = cookieHeader(logIn(kPlayer, kPlayerPassword));
  EXPECT_NE(umpire({"", "", "promo=50%off; " + login}).page.find(pageHead("Select Command")),
            std::string::npos);
}

// The form marks' files in the game folder beside their folder and lock: the list
// an earlier version kept and its temporary files (those of the failed log-ins'
// folder go with its sweep, LoginThrottleTest).
std::vector<std::string> formMarkFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* folder = opendir(dir.c_str());
  while (const dirent* e = folder ? readdir(folder) : nullptr) {
    const std::string name = e->d_name;
    if (name.starts_with(".form-marks") && name != ".form-marks.lock" && name != ".form-marks.d")
      found.push_back(name);
  }
  if (folder) closedir(folder);
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(UmpireTest, TheTemporaryFileOfARequestKilledMidWriteIsRemovedByTheNext) {
  // Symptom: ".form-marks.<pid>" of requests killed mid-write stayed in the game
  // folder for good. A mark is a file of its own now, written in place; what an
  // earlier version left, its list and a killed request's temporary file, goes
  // with the next post that lists a mark.
  const std::string root = cookieHeader(logIn(kRoot, kRootPassword));
  const std::string gone = std::to_string(testsupport::endedProcess());
  std::ofstream(gameDir + "/.form-marks") << "99999999999999 0123456789abcdef\n";
  std::ofstream(gameDir + "/.form-marks." + gone) << "99999999999999 01234";
  ASSERT_EQ(formMarkFiles(gameDir).size(), 2u);
  const CgiAnswer added = umpire(
      {"add-assassin", "pass=2&active=on&submit=Add&player=" + formEncode("__::oxmere.Player(2)"),
       root});
  EXPECT_NE(added.page.find("Assassin Created"), std::string::npos) << added.page;
  EXPECT_EQ(formMarkFiles(gameDir), std::vector<std::string>());
}

TEST_F(UmpireTest, AWriteThatTakesNothingSaysWhyNotSuccess) {
  // Symptom: a write that took no bytes failed with errno untouched, and the error
  // read "Cannot write .login-failures: Success".
  CgiRequest request("", "authuser=" + formEncode(kPlayer) + "&authpw=x&authlogin=true");
  request.env = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_WRITE_ZERO", "/.login-failures."}});
  const CgiAnswer a = umpire(request);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(isStatus(a, "503 Service Unavailable")) << testing::PrintToString(a.headers);
  EXPECT_NE(a.err.find("Cannot write .login-failures.d/"), std::string::npos) << a.err;
  EXPECT_NE(a.err.find(": Input/output error"), std::string::npos) << a.err;
  EXPECT_EQ(a.err.find("Success"), std::string::npos) << a.err;
}

TEST_F(UmpireTest, OnAFullDiskRightAndWrongPasswordsGetOneAnswerAndLogInsMadeGoOn) {
  // Symptom: with the disk full, 30 wrong passwords got 500 "Cannot write
  // .login-failures" and the right one logged in at once with 200: a guesser
  // told right from wrong at full speed, with no hold.
  const std::string root = cookieHeader(logIn(kRoot, kRootPassword));
  if (!fullDiskOver(gameDir)) GTEST_SKIP() << "no mount namespace here for a full file system";
  std::vector<CgiAnswer> answers;
  for (int i = 0; i < LoginThrottle::kClientFailures + 1; ++i)
    answers.push_back(logIn(kPlayer, "guess" + std::to_string(i)));
  answers.push_back(logIn(kPlayer, kPlayerPassword));
  const CgiAnswer& first = answers.front();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(isStatus(first, "503 Service Unavailable")) << testing::PrintToString(first.headers);
  EXPECT_TRUE(first.cookies().empty());
  EXPECT_EQ(first.page, refusedPage(LoginThrottle::kUnrecordedLine, kPlayer));
  EXPECT_NE(first.err.find(": No space left on device"), std::string::npos) << first.err;
  for (const CgiAnswer& a : answers) {
    EXPECT_EQ(a.status, first.status);
    EXPECT_EQ(a.headers, first.headers);
    EXPECT_EQ(a.page, first.page);
    EXPECT_EQ(a.formTokens, first.formTokens);
  }
  // The umpire's log-in, made before, goes on.
  const CgiAnswer list = umpire({"", "", root});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.page.find(pageHead("Select Command")), std::string::npos) << list.page;
  EXPECT_NE(list.page.find("umpire.cgi?dump-state"), std::string::npos);
  // With room again, the right password logs in.
  ASSERT_EQ(unlink((gameDir + "/filler").c_str()), 0);
  EXPECT_EQ(logIn(kPlayer, kPlayerPassword).cookies().size(), 3u);
  umount2(gameDir.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace oxmere
