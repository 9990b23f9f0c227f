// The password rule: sets players' web passwords (chosen or random), lets a
// logged-in player change their own, gives every player without one a random one,
// and mails each password once it is set. Passwords go to the players
// table through the connector, stored by the final commit together with the
// plugin's "haspw" flag ("true": the current password has been mailed), each flag
// change on an active, invisible event of its own at the wall-clock time. Reads no
// settings.
#pragma once

#include <optional>
#include <string>

#include "base/SecureRandom.h"
#include "plugin/Plugin.h"
#include "records/PlayerViewer.h"

namespace brackle::cgi {
class CGI;
}

namespace oxmere::peach {

class Peach : public Plugin {
 public:
  // The password alphabet, in this order.
  static constexpr const char* pwd_chars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Lengths of the random passwords each front end hands out.
  static constexpr int kWebLength = 8;
  static constexpr int kConsoleLength = 9;
  // The fewest characters of a password a player chooses for themselves (the
  // umpire's set-password takes any).
  static constexpr size_t kMinChosenLength = 8;

  using Plugin::generateEmail;
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  static std::string getDescription();

  // Until the current password has been mailed.
  bool playerNeedsEmail(const AssassinStateViewer& state) override;
  // The player's password in a sentence ("NEW" the first time, which marks it
  // mailed); the empty text for a player without one.
  std::optional<std::string> generateEmail(const AssassinStateViewer& state,
                                           const ViewMap& states) override;
  CommandTable getCommands() override;
  CGICommandTable getCGICommands() override;

  // Web: the logged-in user's own password (any user), once the current one is
  // given, typed twice and at least kMinChosenLength characters long.
  void changepw(brackle::cgi::CGI& request, const ParamMap& params);
  // Web, root only: a chosen or random password for one player.
  void setpw(brackle::cgi::CGI& request, const ParamMap& params);
  // Web, root only: a random password for every player without one, on the post
  // of its form; anything else shows the form.
  void issuepws(brackle::cgi::CGI& request, const ParamMap& params);
  // Console: "-u" address (letters in either case) and "-p" password, each asked
  // for when not given; a failure ends the run with status 1.
  void setpw(const ParamMap& params);
  // Console: a random password for every player without one.
  void issuepws(const ParamMap& params);

  // The assassin whose mail should carry the password of the player with this
  // address (compared exactly): the first alive and active one, else the first
  // at all; nullopt when the address has no assassin.
  std::optional<AssassinViewer> findAssassin(const std::string& email);
  std::optional<AssassinViewer> findAssassin(const PlayerViewer& player);
  // Flags the assassin's password as not yet mailed; nothing for nullopt.
  void markForMail(const std::optional<AssassinViewer>& assassin);
  // `n` characters of pwd_chars, each drawn evenly from the operating system's
  // random source (never a clock-seeded generator, whose every output one
  // password would give away).
  std::string getRandPass(int n);

  // The byte source of getRandPass; tests script it.
  RandomByteSource rnd = &secureRandomBytes;

 private:
  // A new active, invisible event at the wall-clock time carrying "haspw".
  void flagMailed(const AssassinViewer& assassin, bool mailed);
  // Random passwords of `length` for every player whose password is empty; a
  // player is flagged for mail only when the password was really stored.
  void issueAll(int length);
};

}  // namespace oxmere::peach
