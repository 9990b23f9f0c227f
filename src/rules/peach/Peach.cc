#include "rules/peach/Peach.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "base/Clock.h"
#include "base/LoginThrottle.h"
#include "cgi/CGI.h"
#include "cgi/Password.h"
#include "cgi/SubmitButton.h"
#include "forms/CanonicalEntityField.h"
#include "forms/HTMLForm.h"
#include "plugin/PluginCGICommand.h"
#include "plugin/PluginCommand.h"
#include "plugin/WebRequestState.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/kinds/PluginStateChange.h"
#include "store/ColumnWidths.h"
#include "store/DatabaseBackend.h"

namespace oxmere::peach {

namespace {

// A parameter's text when it is present and not empty.
std::optional<std::string> nonEmpty(const ParamMap& params, const std::string& key) {
  std::optional<std::string> text = textParam(params, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The web refusals of the umpire-only commands; true when the user may go on.
bool umpireOnly(brackle::cgi::CGI& request, const std::string& refusal) {
  const std::optional<std::string>& root = WebRequestState::getRootUser();
  if (!root) {
    request.out("<p>");
    request.out("   No umpire defined! eek!");
    request.out("</p>");
    return false;
  }
  if (!WebRequestState::isRootUser()) {
    request.out("<p>");
    request.out(refusal);
    request.out("</p>");
    return false;
  }
  return true;
}

// The request is a posted form's, not a link's: the button's "submit" came in the
// body. Without the environment the query string cannot be read, so "submit" can
// only have been posted.
bool posted(const ParamMap& params) {
  const std::optional<std::string> method = textParam(params, "REQUEST_METHOD");
  return params.count("submit") && (!method || *method == "POST");
}

// One line from standard input, without its line end; nullopt at the end of input.
std::optional<std::string> readLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace

std::string Peach::getDescription() { return "CGI password management."; }

bool Peach::playerNeedsEmail(const AssassinStateViewer& state) {
  return !state.getBoolProperty(this, "haspw");
}

std::optional<std::string> Peach::generateEmail(const AssassinStateViewer& state,
                                                const ViewMap& states) {
  const AssassinViewer assassin = state.getAssassin();
  const std::optional<PlayerViewer> player = assassin.getPlayerViewer();
  const std::string pw = player ? player->getPassword() : "";
  std::string text;
  if (!state.getBoolProperty(this, "haspw")) {
    flagMailed(assassin, true);
    text = "Your NEW password for logging in to the Vantrel is `" + pw +
           "'. Be careful that this password is case-sensitive.";
  } else {
    text = "Your password for logging in to the Vantrel is `" + pw +
           "'. Be careful that this password is case-sensitive.";
  }
  if (pw.empty()) return std::string();
  return text;
}

CommandTable Peach::getCommands() {
  return {
      {"issue-passwords",
       new PluginCallCommand([this](const ParamMap& params) { issuepws(params); })},
      {"set-password", new PluginCallCommand([this](const ParamMap& params) { setpw(params); })},
  };
}

CGICommandTable Peach::getCGICommands() {
  using brackle::cgi::CGI;
  return {
      {"change-password", new PluginCallCGICommand("Change Password", "Change your password", true,
                                                   [this](CGI& request, const ParamMap& params) {
                                                     changepw(request, params);
                                                   })},
      {"issue-passwords",
       new PluginCallCGICommand(
           "Issue Passwords", "Create random passwords for all players", false,
           [this](CGI& request, const ParamMap& params) { issuepws(request, params); })},
      {"set-password",
       new PluginCallCGICommand(
           "Set Password", "Set the password for a player", false,
           [this](CGI& request, const ParamMap& params) { setpw(request, params); })},
  };
}

void Peach::changepw(brackle::cgi::CGI& request, const ParamMap& params) {
  request.out("<h3>Change Your Password</h3>");
  if (!params.count("submit")) {
    HTMLForm form("umpire.cgi?change-password", "Change");
    form.addField(new brackle::cgi::Password("oldpw", "Enter Your Current Password:", ""));
    form.addField(new brackle::cgi::Password("newpw", "Enter Your New Password:", ""));
    // Typed unseen: a slip of the finger would lock the player out.
    form.addField(new brackle::cgi::Password("newpw2", "Enter It Again:", ""));
    form.display(request);
    return;
  }
  const std::string user = WebRequestState::authuser;
  const std::optional<std::string> pw = nonEmpty(params, "newpw");
  if (pw) widths::require("The new password", *pw, widths::kPassword);
  request.out("<p>");
  // Whoever holds the log-in (a forgotten session, a forged form) does not also
  // hold the password, and so cannot take the account over; nor may they guess it
  // here faster than at the log-in page, whose record of failures this shares.
  LoginThrottle attempt(user, {textParam(params, "REMOTE_ADDR").value_or("")},
                        Clock::currentTimeMillis());
  const std::optional<int64_t> until = attempt.refusedUntil();
  // Counted before the password is looked at, as a log-in's is.
  const bool recorded = !until && attempt.recordFailure();
  const bool right =
      recorded && vanilla->validateUser(user, textParam(params, "oldpw").value_or(""));
  if (right) attempt.succeeded();
  if (until) {
    request.out(LoginThrottle::waitLine(*until, Clock::currentTimeMillis()));
  } else if (!recorded) {
    std::cerr << "umpire.cgi: " << attempt.problem() << std::endl;
    request.out(LoginThrottle::kUnrecordedLine);
  } else if (!right) {
    request.out("Current Password Wrong! Please go back and try again.");
  } else if (!pw) {
    request.out("Password Left Blank! Please go back and try again.");
  } else if (textParam(params, "newpw2") != *pw) {
    request.out("The two new passwords differ! Please go back and try again.");
  } else if (widths::characters(*pw) < kMinChosenLength) {
    request.out("The new password is too short: use at least " + std::to_string(kMinChosenLength) +
                " characters. Please go back and try again.");
  } else {
    if (!vanilla->updateAuthenticationDetails(user, *pw)) {
      request.out("Password change failed.");
    } else {
      markForMail(findAssassin(user));
      request.out(
          "Password change succeeded. You will have to log in with the new password on the next "
          "page.");
    }
  }
  request.out("</p>");
}

void Peach::setpw(brackle::cgi::CGI& request, const ParamMap& params) {
  request.out("<h3>Set A Password</h3>");
  if (!umpireOnly(request, "   You must be the Umpire to set another user's password.")) return;
  if (!params.count("submit")) {
    // Enter in a field presses the form's first submit button: that must be the
    // one that sets the typed password, so it comes before the random one.
    HTMLForm form("umpire.cgi?set-password", "Random Password");
    form.addField(new CanonicalEntityField(
        "newuser", "Select Player to Set Password:", Player::getAllPlayerViewers(), nullptr));
    form.addField(new brackle::cgi::Password("newpw", "Enter New Password:", ""));
    form.addField(new brackle::cgi::SubmitButton("submit", "Set"));
    form.display(request);
    return;
  }
  // A random password is not shown: the player gets it with the next mail run.
  const bool random = textParam(params, "submit") == "Random Password";
  const std::optional<std::string> pw =
      random ? std::optional(getRandPass(kWebLength)) : nonEmpty(params, "newpw");
  std::shared_ptr<PlayerViewer> player;
  if (auto it = params.find("newuser"); it != params.end())
    if (auto* view = std::get_if<std::shared_ptr<Viewer>>(&it->second))
      player = std::dynamic_pointer_cast<PlayerViewer>(*view);
  if (pw) widths::require("The new password", *pw, widths::kPassword);
  request.out("<p>");
  if (pw && !pw->empty()) {
    if (!player || !vanilla->updateAuthenticationDetails(player->getEmail(), *pw)) {
      request.out("Password change failed.");
    } else {
      markForMail(findAssassin(*player));
      request.out(random ? "Password change succeeded. A random password was set; the player "
                           "gets it with the next mail."
                         : "Password change succeeded. The password typed in was set.");
    }
  } else {
    request.out("Password Left Blank! Please go back and try again.");
  }
  request.out("</p>");
}

void Peach::issuepws(brackle::cgi::CGI& request, const ParamMap& params) {
  request.out("<h3>Issue Passwords</h3>");
  if (!umpireOnly(request, "   You must be the Umpire to issue passwords.")) return;
  // A link (or a page that fetches one) must not hand out passwords by itself.
  if (!posted(params)) {
    request.out("<p>");
    request.out(
        "   Every player without a password will be given a random one, sent with the next "
        "mail.");
    request.out("</p>");
    HTMLForm form("umpire.cgi?issue-passwords", "Issue Passwords");
    form.display(request);
    return;
  }
  request.out("<p>");
  request.out("   Issuing passwords....");
  request.out("</p>");
  request.flush();
  issueAll(kWebLength);
  request.out("<p>");
  request.out("   All players without passwords have been issued new passwords.");
  request.out("</p>");
}

void Peach::setpw(const ParamMap& params) {
  const char* const unreadable = "Password change falied. Could not read user or password.";
  std::optional<std::string> user = textParam(params, "-u");
  if (!user) {
    std::cout << "Enter email address to set password for: " << std::flush;
    if (!(user = readLine())) {
      std::cout << "\n" << unreadable << std::endl;
      std::exit(1);
    }
  }
  std::cout << "Setting password for " << *user << std::endl;
  std::optional<std::string> pw = textParam(params, "-p");
  if (!pw) {
    std::cout << "Enter new password: " << std::flush;
    pw = readLine();
    if (!pw) std::cout << "\n";
  }
  // Nobody can log in with an empty password, so storing one would only lock the
  // player out while reporting success. A failure ends the run with status 1, so
  // that a script sees it; nothing is stored then.
  if (!pw || pw->empty()) {
    std::cout << unreadable << std::endl;
    std::exit(1);
  }
  widths::require("The new password", *pw, widths::kPassword);
  // The address as typed may differ from the stored one in the case of its letters;
  // the mail flag goes to the stored one's assassin.
  const std::optional<std::string> stored = DatabaseBackend::storedAddress(*user);
  if (!stored || !vanilla->updateAuthenticationDetails(*stored, *pw)) {
    std::cout << "Password change falied. Is " << *user << " a valid email address?" << std::endl;
    std::exit(1);
  }
  markForMail(findAssassin(*stored));
  // Said once the run's commit has stored the password, not before.
  DatabaseBackend::whenCommitted([] { std::cout << "Password change succeeded." << std::endl; });
}

void Peach::issuepws(const ParamMap& params) {
  issueAll(kConsoleLength);
  DatabaseBackend::whenCommitted([] {
    std::cout << "All players with unset passwords have been issued passwords." << std::endl;
  });
}

void Peach::issueAll(int length) {
  for (const PlayerViewer& player : Player::getAllPlayerViewers()) {
    if (!player.getPassword().empty()) continue;
    // A password that was not stored must not be mailed as if it had been.
    if (vanilla->updateAuthenticationDetails(player.getEmail(), getRandPass(length)))
      markForMail(findAssassin(player));
  }
}

std::optional<AssassinViewer> Peach::findAssassin(const std::string& email) {
  const ViewMap states = vanilla->getState(Assassin::getAllAssassinViewersWithEmail(email));
  std::optional<AssassinViewer> any;
  for (const auto& [assassin, state] : states) {
    const std::optional<PlayerViewer> player = assassin.getPlayerViewer();
    if (!player || player->getEmail() != email) continue;
    if (state.isAlive() && state.isActive()) return assassin;
    if (!any) any = assassin;
  }
  return any;
}

std::optional<AssassinViewer> Peach::findAssassin(const PlayerViewer& player) {
  return findAssassin(player.getEmail());
}

void Peach::markForMail(const std::optional<AssassinViewer>& assassin) {
  if (assassin) flagMailed(*assassin, false);
}

void Peach::flagMailed(const AssassinViewer& assassin, bool mailed) {
  auto* event = new Event();
  event->setEventTime(Clock::currentTimeMillis());
  event->setActive(true);
  event->setVisible(false);
  vanilla->addStateChange(
      event->getEventViewer(),
      new PluginStateChange(assassin, this, "haspw", mailed ? "true" : "false"));
}

std::string Peach::getRandPass(int n) {
  const std::string alphabet = pwd_chars;
  std::string pass;
  for (int i = 0; i < n; ++i)
    pass += alphabet[secureRandomBelow(static_cast<uint32_t>(alphabet.size()), rnd)];
  return pass;
}

}  // namespace oxmere::peach
