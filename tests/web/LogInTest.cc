// Logging in to the real umpire.cgi: what a failed try says, addresses whose
// letters differ in case, and guesses slowed per address and client.
#include <algorithm>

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
  return pageHead("Log In") + "<p>\n   " + line +
         "\n</p>\n"
         "<p>\n"
         "   Please log in.\n"
         "</p>\n"
         "<form action='umpire.cgi?' method='post'>\n"
         "<table>\n"
         "   <tr>\n"
         "      <td>Email Address:</td>\n"
         "      <td><input type=\"text\" name=\"authuser\" value=\"" +
         address +
         "\"  /></td>\n"
         "   </tr>\n"
         "   <tr>\n"
         "      <td>Password:</td>\n"
         "      <td><input type='password' name='authpw' value='' /></td>\n"
         "   </tr>\n"
         "   <tr>\n"
         "      <td colspan='2' style='text-align:center;'>\n"
         "         <input type=\"hidden\" name=\"authlogin\" value=\"true\" />\n"
         "         <input type='submit' name='submit' value='Log In' />\n"
         "      </td>\n"
         "   </tr>\n"
         "</table>\n"
         "</form>\n" +
         pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", "umpire@example.org");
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
  ASSERT_EQ(a.cookies().size(), 2u) << a.page;
  // From here on the user is the address as stored.
  EXPECT_TRUE(a.cookies()[1].starts_with("authuser=alice%40example.org;")) << a.cookies()[1];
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
  EXPECT_EQ(from("10.0.0.2", kPlayer, kPlayerPassword).cookies().size(), 2u);
}

}  // namespace
}  // namespace oxmere
