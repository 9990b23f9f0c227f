// The web program: one object per request, deriving from the toolkit's CGI. Its
// cgi() is the road of a request in a configured game (configuration, database,
// plugins, command table, acting time, log-in, one command, commit), or the game
// set-up page while "config.xml" is missing. Built-in web commands are rows of one
// table, each with its access, checked once by the road before a body runs.
//   umpirecgi.cc   the road, the command table
//   AnswerPages.cc the road's own answers (command list, forms not acted on), the
//                  page frame, links
//   Login.cc       authenticate, the log-in page, logout
//   GameSetup.cc   the game set-up page
//   EventCommands.cc  events, reports and participants
//   QuestionRound.cc, StateCommands.cc   plugin questions, update-state, dump-state
// Command bodies of further areas go in files of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cgi/CGI.h"
#include "cgi/Field.h"
#include "plugin/CGICommand.h"
#include "plugin/Command.h"
#include "plugin/Plugin.h"
#include "plugin/PluginMap.h"
#include "plugin/Question.h"
#include "plugin/WebRequestState.h"
#include "publish/MailBatch.h"
#include "state/StateMap.h"

namespace brackle::cgi {
class HTMLForm;
}

namespace oxmere {

class Event;
class Player;
class StateChangeSnapshot;

// One row of the built-in web command table.
struct WebCommand {
  using Body = void (*)(brackle::cgi::CGI& request, const PluginMap& plugins,
                        const ParamMap& params);
  // A multi-step command's answer to a second post of one of its forms: writes the
  // next step of what the first post began, from the step that post noted
  // (umpirecgi::formNextStep). It stores nothing, and offers the step only to a
  // user who may still take it.
  using Resume = void (*)(brackle::cgi::CGI& request, const PluginMap& plugins,
                          const std::string& step);

  const char* key;
  const char* name;
  const char* description;
  CommandAccess access;
  Body body;
  Resume resume = nullptr;
};

class umpirecgi : public brackle::cgi::CGI {
 public:
  using brackle::cgi::CGI::CGI;

  using VarMap = brackle::cgi::Variables;
  using EnvMap = brackle::cgi::Environment;

  // The first value of a request variable (a variable posted twice has several).
  static std::optional<std::string> firstValue(const VarMap& map, const std::string& name);

  // The lines of the pages that answer a form posted a second time, a form made
  // for an earlier log-in, and (after the line that refuses it) a form holding text
  // the pages cannot hold.
  static const char* const kDoneAlreadyLine;
  static const char* const kFormAgainLine;
  // In place of kDoneAlreadyLine when the page goes on to the next step.
  static const char* const kDoneGoOnLine;
  static const char* const kTextLeftOutLine;
  // The log-in page's line when it carries a form that was posted without a log-in.
  static const char* const kFormFollowsLine;
  // The line of the page that answers a form too old to act (FormMarks::fresh).
  static const char* const kTooOldLine;
  // After the line that names the limit a posted text went over.
  static const char* const kOverLimitLine;

  // The default place of the set-up code file; the environment variable
  // kAuthenticationFileVariable, when set, names another (the server sets it).
  static const std::string authentication_file;
  static const char* const kAuthenticationFileVariable;
  static const std::vector<std::string> colleges;
  static const std::vector<std::string> waterstatuses;
  static const std::vector<std::string> PLUGINS;

  // The web request state, kept below in the plugin layer for the forms and plugins.
  // Once a user is logged in, authpw holds their signed log-in token, never the
  // password (LoginToken).
  static std::string& authuser;
  static std::string& authpw;
  static bool& customnowtime;
  static std::optional<std::string> getRootUser();
  static ParamMap viewerifyParamMap(const ParamMap& params);

  // What the post of a multi-step command's form leaves to do next, set by the
  // command as it stores (a few words without blanks, its own to read back): kept
  // with the form's one-time mark and handed to the command's Resume when the same
  // form is posted again.
  static std::string formNextStep;

  // Creates the request's object and runs it; the process status.
  static int main(const std::vector<std::string>& args);
  static const std::vector<WebCommand>& builtinCommands();
  // Enters the built-in rows, each replacing a command of the same key.
  static void setupCommandMap(CGICommandTable& commands);
  // A link to `target` that keeps the log-in and the acting time.
  static void printlink(brackle::cgi::CGI& request, const std::string& id,
                        const std::string& target, const std::string& text);
  // The set-up code file actually used.
  static std::string authenticationFile();

  // Command bodies of this file set.
  static void showPlugins(brackle::cgi::CGI& request, const PluginMap& plugins,
                          const ParamMap& params);
  static void logout(brackle::cgi::CGI& request, const PluginMap& plugins, const ParamMap& params);

  // Players, assassins and pseudonyms (RecordCommands.cc). addPlayer returns the
  // player it stored, else nullptr; add-player-with-assassin then runs addAssassin
  // with it in the same request.
  static void addPlayerCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                               const ParamMap& params);
  static void addPlayerWithAssassinCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                                           const ParamMap& params);
  static void addAssassinCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                                 const ParamMap& params);
  static Player* addPlayer(brackle::cgi::CGI& request, const PluginMap& plugins,
                           const ParamMap& params, bool withAssassin);
  static void addAssassin(brackle::cgi::CGI& request, Player* player, const PluginMap& plugins,
                          const ParamMap& params);
  static void editAssassin(brackle::cgi::CGI& request, const PluginMap& plugins,
                           const ParamMap& params);
  static void addPseudonym(brackle::cgi::CGI& request, const PluginMap& plugins,
                           const ParamMap& params);
  static void editPseudonym(brackle::cgi::CGI& request, const PluginMap& plugins,
                            const ParamMap& params);
  // Their answers to a form sent twice (WebCommand::Resume).
  static void resumeAddAssassin(brackle::cgi::CGI& request, const PluginMap& plugins,
                                const std::string& step);
  static void resumeAddPlayerWithAssassin(brackle::cgi::CGI& request, const PluginMap& plugins,
                                          const std::string& step);

  // Events, reports and participants (EventCommands.cc). addEvent returns the
  // event once its last step has run, else nullptr; the *Command forms are the
  // table's bodies.
  static Event* addEvent(brackle::cgi::CGI& request, const PluginMap& plugins,
                         const ParamMap& params, bool withReport);
  static void addReport(brackle::cgi::CGI& request, Event* event, const PluginMap& plugins,
                        const ParamMap& params);
  static void addEventCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                              const ParamMap& params);
  static void addEventWithReportCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                                        const ParamMap& params);
  static void addReportCommand(brackle::cgi::CGI& request, const PluginMap& plugins,
                               const ParamMap& params);
  static void editEvent(brackle::cgi::CGI& request, const PluginMap& plugins,
                        const ParamMap& params);
  static void addParticipant(brackle::cgi::CGI& request, const PluginMap& plugins,
                             const ParamMap& params);
  static void changeParticipantPseudonym(brackle::cgi::CGI& request, const PluginMap& plugins,
                                         const ParamMap& params);
  static void editReport(brackle::cgi::CGI& request, const PluginMap& plugins,
                         const ParamMap& params);
  // Their answers to a form sent twice (WebCommand::Resume).
  static void resumeAddEvent(brackle::cgi::CGI& request, const PluginMap& plugins,
                             const std::string& step);
  static void resumeAddEventWithReport(brackle::cgi::CGI& request, const PluginMap& plugins,
                                       const std::string& step);

  // The stage protocol's plugin questions and the whole-state commands
  // (QuestionRound.cc, StateCommands.cc).
  // The field that asks one plugin question, named "::" + getPluginName + kind word
  // + "/" + index; nullptr for a kind of question the web cannot ask. Options that
  // are records or views give an indexed record picker, others an indexed
  // drop-down; a default naming no option (a drop-down also takes a negative one)
  // throws Exception.
  static std::unique_ptr<brackle::cgi::Field> getPluginField(const Plugin& plugin,
                                                             const Question& question, int index);
  static ViewMap viewerifyStateMap(const StateMap& states);
  static void updateState(brackle::cgi::CGI& request, const PluginMap& plugins,
                          const ParamMap& params);
  static void dumpState(brackle::cgi::CGI& request, const PluginMap& plugins,
                        const ParamMap& params);
  static void resumeUpdateState(brackle::cgi::CGI& request, const PluginMap& plugins,
                                const std::string& step);

  // PublishCommands.cc: generate-mail and generate-pages (the batch files in
  // MailFiles.cc, sending one in MailSend.cc).
  // The mail transfer agent, started with "-bS" and the batch on standard input;
  // the environment variable kSendmailVariable, when set, names another program
  // that reads batch SMTP the same way (the demo's private Exim, the tests').
  static const char* const kSendmailVariable;
  static const char* const kSendmail;
  static void generateMail(brackle::cgi::CGI& request, const PluginMap& plugins,
                           const ParamMap& params);
  // The batch of the players' messages; a player whose address the agent could
  // not take gets none and is named in `leftOut` ("Name <address>"). `letters`
  // receives every letter made, with what the plugins changed for it. `read`,
  // when given, is what `states` were built from (StateBuilder::getChangesRead).
  static std::string sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                const std::string& text,
                                std::vector<std::string>* leftOut = nullptr,
                                std::vector<MailBatch::Letter>* letters = nullptr,
                                const StateChangeSnapshot* read = nullptr);
  static void generatePages(brackle::cgi::CGI& request, const PluginMap& plugins,
                            const ParamMap& params);

  // Hex text of the first 20 bytes, low nibble of each byte first.
  virtual std::string toHexStr(const std::vector<uint8_t>& bytes);
  virtual void printmap(const ParamMap& map);
  // Removes the log-in variables from `POST`, the map the command later sees.
  virtual bool authenticate(VarMap& POST, const VarMap& GET, const EnvMap& ENV,
                            const VarMap& COOKIE, const std::vector<std::string>& params);
  // Stored references become records; other texts stay.
  virtual ParamMap translateEntities(const ParamMap& map);
  // Every value of `map` as hidden fields, except the log-in, "submit" and `except`.
  virtual void posttoform(const VarMap& map, brackle::cgi::HTMLForm& form,
                          std::vector<std::string> except);
  virtual void sendHTMLHeader(const std::string& title);
  virtual void sendHTMLFooter();
  // The error page's answer to a text over its limit (`line` names the limit):
  // when the request posted the user's own form and nothing was stored, that form
  // again, filled with what was posted, with status 400; true when it was written.
  bool formAgainOverLimit(const std::string& line);

 protected:
  void cgi(const VarMap& POST, const VarMap& GET, const EnvMap& ENV, const VarMap& COOKIE,
           const std::vector<std::string>& params) override;

 private:
  // The road's steps after the configuration is read.
  void commandList(const CGICommandTable& commands);
  void commandNotFound(const std::string& key);
  // Runs a command with the request's values. `form` is the token of the form
  // posted, its mark held (FormMarks::Hold) and not used; without one (a link, a
  // typed address) the command sees only its positional values and nothing is
  // committed.
  void runCommand(CGICommand& command, const std::string& key, const VarMap& GET,
                  const VarMap& POST, const EnvMap& ENV, const std::vector<std::string>& params,
                  const PluginMap& plugins, const WebRequestState::FormTokenParts* form);
  // The page that answers a second post of a form already acted on: `next` is the
  // step its first post noted, which the command's Resume offers.
  void doneAlready(const std::string& key, const std::string& next, const PluginMap& plugins);
  // The page that answers a post of the user's own form that was not acted on
  // (made for an earlier log-in, or holding refused text): `why` (HTML), then the
  // form again (FormLayout of `layoutBytes`), filled with the posted values. Given
  // the posted form's mark, the new form carries it: whichever of the two is sent
  // first acts, and the other then finds its mark used.
  void formAgain(const std::vector<std::string>& params, const VarMap& POST,
                 const std::string& layoutBytes, const std::string& why,
                 const std::string& mark = "");
  // The page that answers a post of the user's own form too old to act: nothing
  // is done, and what was typed into it is shown to copy from, with status 400.
  void formTooOld(const std::vector<std::string>& params, const VarMap& POST,
                  const std::string& layoutBytes);
  // The page of a request refused before any command ran, with status 403.
  void refuse(const std::string& line);
  // One hidden field per value (a variable posted several times has several).
  static void addHiddenFields(brackle::cgi::HTMLForm& form, const std::string& name,
                              const brackle::cgi::Value& value);
  // The log-in page, with the line that says why the last try failed, and the
  // address typed then; always false (nobody is logged in).
  bool loginPage(VarMap& POST, const std::vector<std::string>& params,
                 const std::string& problem = "", const std::string& address = "");
  // The two log-in cookies, for a fresh token or (empty, expired) to clear them.
  void setLoginCookies(const EnvMap& ENV, const std::string& token, const std::string& user,
                       int64_t expires);
  // The known-device cookie of `address` for device `id` (KnownDevice), renewed for
  // its whole lifetime; the browser's oldest such cookies beyond the cap are cleared.
  void rememberDevice(const EnvMap& ENV, const VarMap& COOKIE, const std::string& address,
                      const std::string& id, int64_t now);

  // The game set-up page (GameSetup.cc).
  void setupGame(VarMap& POST, const std::vector<std::string>& params);
  void codePage();
  // A stage's form. After a failed "Done" (`refused` its reason) it shows every
  // value posted in fields that can be corrected, so "Done" can simply be pressed
  // again.
  void setupStage(const VarMap& POST, const std::optional<std::string>& refused = std::nullopt);
  void setupDone(const VarMap& POST);

  // The form a command is acting on: what formAgainOverLimit shows again.
  struct ActingForm {
    std::vector<std::string> params;
    VarMap POST;
    std::string layout;
  };
  std::optional<ActingForm> acting;
  // Whether config.xml was read this request (the page foot needs a setting).
  bool configured = false;
  // The request's environment, kept for logout's cookie path and domain.
  EnvMap env;
};

}  // namespace oxmere
