// Logging in: the cookie or posted token of a logged-in user, the posted log-in
// form (slowed by LoginThrottle; a known device, KnownDevice, by its own failures
// alone), the log-in page and logout. The password travels only in the posted
// log-in form; what the cookie and the hidden fields carry is a LoginToken.
#include "web/umpirecgi.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "base/Clock.h"
#include "base/LoginThrottle.h"
#include "cgi/CGIHeaderSentException.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/Password.h"
#include "cgi/TextField.h"
#include "forms/HTMLForm.h"
#include "store/DatabaseBackend.h"
#include "web/KnownDevice.h"
#include "web/LoginToken.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

std::optional<std::string> envValue(const cgi::Environment& env, const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// The folder of the program's address: REQUEST_URI without its query, up to its
// last "/" ("/" for a program at the top of the server).
std::optional<std::string> cookiePath(const cgi::Environment& env) {
  std::optional<std::string> uri = envValue(env, "REQUEST_URI");
  if (!uri) return std::nullopt;
  std::string path = uri->substr(0, uri->find('?'));
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? "" : path.substr(0, slash);
  return path.empty() ? "/" : path;
}

}  // namespace

void umpirecgi::setLoginCookies(const EnvMap& ENV, const std::string& token,
                                const std::string& user, int64_t expires) {
  const std::optional<std::string> path = cookiePath(ENV);
  // Host-only: a domain taken from the request's Host header would hand the log-in
  // to every host under that name.
  setcookie("authpw", token, path, std::nullopt, expires, true);
  setcookie("authuser", user, path, std::nullopt, expires, true);
}

void umpirecgi::rememberDevice(const EnvMap& ENV, const VarMap& COOKIE, const std::string& address,
                               const std::string& id, int64_t now) {
  const std::string name = KnownDevice::cookieName(address);
  // The browser's cookies for its other addresses, oldest first.
  std::vector<std::pair<int64_t, std::string>> others;
  for (const auto& [cookie, value] : COOKIE) {
    if (!cookie.starts_with(KnownDevice::kCookiePrefix) || cookie == name) continue;
    const std::optional<std::string> text = firstValue(COOKIE, cookie);
    others.emplace_back(KnownDevice::expiryOf(text.value_or("")).value_or(0), cookie);
  }
  std::sort(others.begin(), others.end());
  const std::optional<std::string> path = cookiePath(ENV);
  const size_t keep = KnownDevice::kMaxPerBrowser - 1;
  for (size_t i = 0; i + keep < others.size(); ++i)
    setcookie(others[i].second, "", path, std::nullopt, 0, true);
  // Host-only, as the log-in's.
  const int64_t expires = now + KnownDevice::kLifetime;
  setcookie(name, KnownDevice::make(address, id, expires), path, std::nullopt, expires, true);
}

bool umpirecgi::authenticate(VarMap& POST, const VarMap& GET, const EnvMap& ENV,
                             const VarMap& COOKIE, const std::vector<std::string>& params) {
  if (!authuser.empty() && !authpw.empty()) return true;
  const int64_t now = Clock::currentTimeMillis();

  // A valid cookie wins over posted credentials.
  const std::optional<std::string> cookieUser = firstValue(COOKIE, "authuser");
  const std::optional<std::string> cookieToken = firstValue(COOKIE, "authpw");
  if (cookieUser && cookieToken && LoginToken::check(*cookieUser, *cookieToken, now)) {
    authuser = *cookieUser;
    authpw = *cookieToken;
    return true;
  }

  const std::optional<std::string> user = firstValue(POST, "authuser");
  const std::optional<std::string> secret = firstValue(POST, "authpw");
  const bool login = POST.count("authlogin") != 0;
  if (user && secret) {
    POST.erase("authuser");
    POST.erase("authpw");
    if (login) {
      POST.erase("authlogin");
      POST.erase("submit");
    }
    if (login) {
      // A browser that has logged in to this address before is weighed by its own
      // failures alone; any other by its network address, and held back with
      // everyone when the address draws many failures.
      const std::optional<std::string> deviceCookie =
          firstValue(COOKIE, KnownDevice::cookieName(*user));
      const std::optional<std::string> device =
          deviceCookie ? KnownDevice::check(*user, *deviceCookie, now) : std::nullopt;
      const LoginThrottle::Client client =
          device ? LoginThrottle::Client{*device, true}
                 : LoginThrottle::Client{envValue(ENV, "REMOTE_ADDR").value_or("")};
      LoginThrottle attempt(*user, client, now);
      if (const std::optional<int64_t> until = attempt.refusedUntil()) {
        header("Status", "429 Too Many Requests");
        header("Retry-After", std::to_string((*until - now + 999) / 1000));
        return loginPage(POST, params, LoginThrottle::waitLine(*until, now), *user);
      }
      // A password whose failure could not be kept is not looked at: otherwise a
      // full disk would answer a wrong one with an error and the right one with a
      // log-in, and a guesser could tell them apart at full speed.
      if (!attempt.recordFailure()) {
        std::cerr << "umpire.cgi: " << attempt.problem() << std::endl;
        header("Status", "503 Service Unavailable");
        return loginPage(POST, params, LoginThrottle::kUnrecordedLine, *user);
      }
      // The address as stored stands for the user from here on, whatever the case
      // of its letters as typed: the token, the cookie and every ownership check
      // compare it exactly.
      const std::optional<std::pair<int, std::string>> stored =
          DatabaseBackend::matchUser(*user, *secret);
      // The same answer for an address that exists and one that does not.
      if (!stored) return loginPage(POST, params, "Wrong address or password.", *user);
      attempt.succeeded();
      // The password typed in the log-in form: from here on a token stands for it.
      const int64_t expires = now + LoginToken::kLifetime;
      authuser = stored->second;
      authpw = LoginToken::make(stored->first, authuser, *secret, expires);
      setLoginCookies(ENV, authpw, authuser, expires);
      rememberDevice(ENV, COOKIE, authuser, device.value_or(KnownDevice::freshId()), now);
      return true;
    }
    // Hidden fields (no cookies without environment access) carry the token.
    if (!login && LoginToken::check(*user, *secret, now)) {
      authuser = *user;
      authpw = *secret;
      return true;
    }
  } else if (login) {
    POST.erase("authlogin");
    POST.erase("submit");
  }
  return loginPage(POST, params);
}

bool umpirecgi::loginPage(VarMap& POST, const std::vector<std::string>& params,
                          const std::string& problem, const std::string& address) {
  sendHTMLHeader("Log In");
  if (!problem.empty()) {
    out("<p>");
    out("   " + cgi::escapeHTML(problem));
    out("</p>");
  }
  out("<p>");
  out("   Please log in.");
  out("</p>");
  // A form of the program posted after its log-in ended goes along whole, token
  // included: once logged in, the road shows it again filled, and acts only on a
  // second submit, and only when the token shows it is this user's own form. Of
  // anything else posted only the acting time goes along: a form from another
  // site arrives without a log-in too, and must not be completed by this one.
  const bool ownForm = POST.count(WebRequestState::kFormTokenField) != 0;
  if (ownForm) {
    out("<p>");
    out(std::string("   ") + kFormFollowsLine);
    out("</p>");
  }
  std::string target = "umpire.cgi?";
  for (const std::string& value : params) target += value + ",";
  HTMLForm form(target, "Log In");
  for (const auto& [name, value] : POST)
    if (name == "nowtime" || (ownForm && name != "submit")) addHiddenFields(form, name, value);
  form.addField(new cgi::HiddenField("authlogin", "true"));
  form.addField(new cgi::TextField("authuser", "Email Address:", address));
  form.addField(new cgi::Password("authpw", "Password:", ""));
  form.display(*this);
  sendHTMLFooter();
  return false;
}

void umpirecgi::logout(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  if (!HTMLForm::confirmedOrAsk(request, params, "logout", "Log Out",
                                "Log out " + cgi::escapeHTML(authuser) + "?"))
    return;
  auto& self = dynamic_cast<umpirecgi&>(request);
  // Clearing the cookies is not enough: a copy of the token kept elsewhere would
  // still log in until it expires.
  LoginToken::end(authpw, Clock::currentTimeMillis());
  try {
    // The same path, domain and flags as at log-in, or the browser keeps the old one.
    self.setLoginCookies(self.env, "", "", 0);
  } catch (const cgi::CGIHeaderSentException&) {
    // After an early flush there is no header left to clear the cookies with.
  }
  request.out("<p>");
  request.out("  Thank you, " + cgi::escapeHTML(authuser) + ", you have been logged out.");
  request.out("</p>");
  // The page foot's link must not carry the log-in on (without cookies it would
  // log the user straight back in).
  authuser.clear();
  authpw.clear();
}

}  // namespace oxmere
