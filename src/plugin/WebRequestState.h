// What the rest of the system knows about the one web request of this process
// beyond its variables. These are umpirecgi's request fields (authuser, authpw,
// rootuser, customnowtime, getRootUser, viewerifyParamMap): they live here, below
// the web layer, because the password plugin and the system's HTMLForm read them;
// umpirecgi exposes them under those names. The web front end fills them at the
// start of a request; nothing else writes them.
#pragma once

#include <cstdint>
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
  // A form's token, all lower-case hex: the form's one-time mark (the wall-clock
  // time the form was made, then random digits: its own for every form shown, so
  // two tabs with one form hold two marks), then two
  // HMACs under the game's key, then the form's layout (FormLayout's bytes, as
  // hex). The first HMAC covers the log-in (authuser and its log-in token in
  // authpw), the command key and the mark: the token works only for this log-in
  // and this command. The second covers the user, the command, the mark and the
  // layout without the log-in: it shows that this game made the form for this
  // user, even after that log-in ended, so the form can be shown again with what
  // was typed into it. "" when nobody is logged in.
  static std::string formToken(const std::string& command, const std::string& layout = "");
  // Set while a form is shown again in place of one that did not act (made for an
  // earlier log-in, or refused for its text): the new form carries the old one's
  // mark, and with it its age, so that of the two only one can ever act. Empty
  // otherwise: every other form gets a fresh mark.
  static std::string carriedMark;
  // A token with a fresh mark and no layout, for a given key, user and log-in
  // token: what a form of the game would carry.
  static std::string formTokenWith(const std::string& key, const std::string& user,
                                   const std::string& login, const std::string& command);

  // What a posted token holds, when the game made it for authuser and `command`.
  struct FormTokenParts {
    std::string mark;
    std::string layout;  // FormLayout's bytes
    bool current;        // made for this log-in too: the form may act
    int64_t made;        // when the form was made, as its mark says
  };
  static std::optional<FormTokenParts> readFormToken(const std::string& command,
                                                     const std::string& token);
  // Whether `token` is one of the game's forms for `command` and this log-in.
  static bool checkFormToken(const std::string& command, const std::string& token);

  // Set by a command whose post applied its form without changing a row (answers
  // that were all "no"): the road then takes the form's mark as used all the same,
  // so a second post of the form does nothing. A post that changed a row has its
  // mark taken without this.
  static bool formUsed;

  // The root user's address (the vanilla "root-address" setting); nothing until
  // the request has read the configuration, and then nobody is the root user.
  static const std::optional<std::string>& getRootUser() { return rootuser; }
  static void setRootUser(std::optional<std::string> address) { rootuser = std::move(address); }
  // Whether the user logged in is the root user (the umpire): a root address is
  // configured, not empty, and is authuser exactly (log-in makes authuser the
  // address as stored). The one test of it: the command table, the ownership
  // rules, the plugins and the error page all ask here.
  static bool isRootUser();

  // The parameters as plugins' web commands get them: texts kept, records turned
  // into their views (a record without a view keeps its key with no value), lists
  // converted item by item (an item without a view becomes an empty item); every
  // other value, and a key with no value, is left out.
  static ParamMap viewerifyParamMap(const ParamMap& params);

 private:
  static std::optional<std::string> rootuser;
};

}  // namespace oxmere
