// What the system's forms carry to the next request, in both toolkit modes.
#include "forms/HTMLForm.h"

#include <string>

#include <gtest/gtest.h>

#include "base/Tools.h"
#include "cgi/NativeEnvironment.h"
#include "cgi/ScriptedCGI.h"
#include "plugin/WebRequestState.h"

namespace oxmere {
namespace {

// The hidden inputs of a form with no fields of its own, one per line.
std::string hiddenLines(const std::string& target = "umpire.cgi?") {
  // The form is displayed on its own request after one flush. Each hidden input is then cut out up
  // to its line break, so only what the form carries to the next request is compared.
  HTMLForm form(target, "Go");
  brackle::cgi::ScriptedCGI request;
  request.flush();
  form.display(request);
  request.flush();
  std::string out;
  const std::string text = request.written();
  for (size_t at = text.find("<input type=\"hidden\""); at != std::string::npos;
       at = text.find("<input type=\"hidden\"", at + 1))
    out += text.substr(at, text.find('\n', at) - at) + "\n";
  return out;
}

// WebRequestState's log-in and time fields are static, so each test starts from them cleared
// rather than from what an earlier test left.
class SystemFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WebRequestState::authuser = "";
    WebRequestState::authpw = "";
    WebRequestState::customnowtime = false;
  }
  // Loading the toolkit's native library from the build directory must succeed, which selects the
  // mode with environment access.
  void withEnvironment() {
    ASSERT_TRUE(brackle::cgi::NativeEnvironment::load(VANTREL_BINARY_DIR "/CGI.so"));
  }
  // A path that does not exist must fail to load, which selects the mode without environment
  // access.
  void withoutEnvironment() {
    ASSERT_FALSE(brackle::cgi::NativeEnvironment::load("/nonexistent/CGI.so"));
  }
};

TEST_F(SystemFormTest, LogInTravelsInHiddenFieldsOnlyWithoutEnvironmentAccess) {
  struct Case {
    bool environment;
    std::string user, token;
    std::string hidden;
  };
  // With environment access nothing travels even when both values are set. Without it each
  // non-empty value travels on its own, user before token, with quotes and angle brackets escaped.
  const Case cases[] = {
      {true, "a@example.org", "token", ""},
      {false, "", "", ""},
      {false, "", "token", "<input type=\"hidden\" name=\"authpw\" value=\"token\" />\n"},
      {false, "a@example.org", "",
       "<input type=\"hidden\" name=\"authuser\" value=\"a@example.org\" />\n"},
      {false, "a\"@example.org", "t<1>",
       "<input type=\"hidden\" name=\"authuser\" value=\"a&quot;@example.org\" />\n"
       "<input type=\"hidden\" name=\"authpw\" value=\"t&lt;1&gt;\" />\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.environment ? "with" : "without") + " environment, user " + c.user +
                 ", token " + c.token);
    if (c.environment) {
      withEnvironment();
    } else {
      withoutEnvironment();
    }
    WebRequestState::authuser = c.user;
    WebRequestState::authpw = c.token;
    EXPECT_EQ(hiddenLines(), c.hidden);
  }
}

TEST_F(SystemFormTest, ACustomActingTimeTravelsInEveryForm) {
  withEnvironment();
  // The hidden value must read back exactly as the text this time was parsed from, yet it only
  // appears once customnowtime is set.
  Tools::setNowTime(Tools::unFormatTime("5-3-2027 9:05:07"));
  EXPECT_EQ(hiddenLines(), "");
  WebRequestState::customnowtime = true;
  const std::string nowtime =
      "<input type=\"hidden\" name=\"nowtime\" value=\"5-3-2027 9:05:07\" />\n";
  EXPECT_EQ(hiddenLines(), nowtime);
  EXPECT_EQ(hiddenLines("umpire.cgi?edit-event,3"), nowtime);

  // Without environment access the log-in fields come first and the acting time follows them.
  withoutEnvironment();
  WebRequestState::authuser = "a@example.org";
  WebRequestState::authpw = "token";
  EXPECT_EQ(hiddenLines(),
            "<input type=\"hidden\" name=\"authuser\" value=\"a@example.org\" />\n"
            "<input type=\"hidden\" name=\"authpw\" value=\"token\" />\n" +
                nowtime);
}

}  // namespace
}  // namespace oxmere
