// What the rest of the system knows about the one web request of this process
// beyond its variables. These are umpirecgi's request fields (authuser, authpw,
// rootuser, customnowtime, getRootUser, viewerifyParamMap): they live here, below
// the web layer, because the password plugin and the system's HTMLForm read them;
// umpirecgi exposes them under those names. The web front end fills them at the
// start of a request; nothing else writes them.
#pragma once

#include <optional>
#include <string>

#include "plugin/Command.h"

namespace oxmere {

class WebRequestState {
 public:
  WebRequestState() = delete;

  // E-mail address of the user logged in for this request; "" for nobody.
  static std::string authuser;
  // The user's log-in proof as it travels: the system's forms copy it into a
  // hidden "authpw" field when there are no cookies. Once a user is logged in
  // the web program keeps its signed log-in token here, never the password.
  static std::string authpw;
  // True when the request chose its own acting time ("nowtime"); every form of
  // the page then carries that time on.
  static bool customnowtime;

  // The hidden field that carries a form's token.
  static const char* const kFormTokenField;
  // The token of a form that posts to `command`: an HMAC under the game's key over
  // the log-in (authuser and its log-in token in authpw) and the command key, so it
  // works only for this log-in and this command. "" when nobody is logged in.
  static std::string formToken(const std::string& command);
  // The same for a given key, user and log-in token.
  static std::string formTokenWith(const std::string& key, const std::string& user,
                                   const std::string& login, const std::string& command);
  // Whether `token` is the one formToken(command) gives.
  static bool checkFormToken(const std::string& command, const std::string& token);

  // The root user's address (the vanilla "root-address" setting); nothing until
  // the request has read the configuration, and then nobody is the root user.
  static const std::optional<std::string>& getRootUser() { return rootuser; }
  static void setRootUser(std::optional<std::string> address) { rootuser = std::move(address); }

  // The parameters as plugins' web commands get them: texts kept, records turned
  // into their views (a record without a view keeps its key with no value), lists
  // converted item by item (an item without a view becomes an empty item); every
  // other value, and a key with no value, is left out.
  static ParamMap viewerifyParamMap(const ParamMap& params);

 private:
  static std::optional<std::string> rootuser;
};

}  // namespace oxmere
