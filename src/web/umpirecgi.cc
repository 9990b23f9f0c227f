// The road of one request and the built-in web command table. Every failure that
// leaves cgi() reaches the toolkit's error page; nothing is committed then. The
// pages the road answers with itself, and the page frame, are in AnswerPages.cc.
#include "web/umpirecgi.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <set>

#include "base/AsciiCase.h"
#include "base/Clock.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "base/XmlChars.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/InputException.h"
#include "exceptions/NotSerialisedEntityException.h"
#include "rules/PluginRegistry.h"
#include "store/CanonicalEntity.h"
#include "store/DatabaseBackend.h"
#include "web/ErrorPage.h"
#include "web/FormMarks.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const std::vector<std::string> umpirecgi::colleges = {
    "Abbotsmere", "All Hallows ", "Barrowgate",   "Bellingford",    "Blackwater Hall",
    "Candlewick", "Corvine",      "Dunmere Hall", "Elderbrook ",    "Fairhythe",
    "Fenwick",    "Greyfriars ",  "Hallorane",    "Harrowby",       "Ketterby Lodge",
    "Larkspur",   "Marrowdene",   "Northwold",    "Oakenshaw ",     "Pellingham",
    "Quillon",    "Ravensworth",  "St Aldric's",  "St Benedetta's", "Sallowmere",
    "Thornbury",  "Umberleigh",   "Wexcombe",     "Staff",          "Graduate School",
    "Town"};

const std::vector<std::string> umpirecgi::waterstatuses = {"No Water", "Water With Care",
                                                           "Full Water"};

std::string umpirecgi::formNextStep;

const std::vector<std::string> umpirecgi::PLUGINS = {
    "oxmere.chocolate.Chocolate",     "oxmere.peach.Peach",
    "oxmere.pistachio.Pistachio",     "oxmere.stracciatella.Stracciatella",
    "oxmere.tuttifrutti.Tuttifrutti", "oxmere.watermelon.Watermelon"};

namespace {

// A built-in row as a command of the table. The acting time is not passed on: the
// bodies read Tools::getNowTime.
class BuiltinCGICommand : public CGICommand {
 public:
  explicit BuiltinCGICommand(const WebCommand& row) : row(row) {}
  void command(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params,
               int64_t time) override {
    row.body(request, plugins, params);
  }
  std::string getName() override { return row.name; }
  std::string getDescription() override { return row.description; }
  bool isPublic() override { return row.access == CommandAccess::kAnyone; }

 private:
  const WebCommand& row;
};

// A request variable as a parameter: a text or a list of texts.
ParamValue toParam(const cgi::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  std::vector<ParamItem> items;
  for (const std::string& item : std::get<std::vector<std::string>>(value)) items.push_back(item);
  return items;
}

// The origin of this program as a browser names it: "https://host[:port]".
std::string ownOrigin(const cgi::Environment& env) {
  auto value = [&env](const char* name) -> std::string {
    auto it = env.find(name);
    return it != env.end() && it->second ? *it->second : "";
  };
  const bool https = asciiLower(value("HTTPS")) == "on";
  std::string host = value("HTTP_HOST");
  if (host.empty()) {
    host = value("SERVER_NAME");
    const std::string port = value("SERVER_PORT");
    if (!port.empty() && port != (https ? "443" : "80")) host += ":" + port;
  }
  return asciiLower((https ? "https://" : "http://") + host);
}

// The number of a text in the stored reference form when no record can have it
// ("__::oxmere.Assassin(99999999999999999999)"); nullopt for any other text.
std::optional<std::string> referenceOutOfRange(const std::string& text) {
  // Compiling the pattern costs a fifth of a small page; most requests never need it.
  if (!text.starts_with("__::")) return std::nullopt;
  static const std::regex form("__::oxmere\\.[A-Za-z]+\\((-?[0-9]+)\\)");
  std::smatch m;
  if (!std::regex_match(text, m, form) || parseWhole<int, NumberRule::kExact>(m[1].str()))
    return std::nullopt;
  return m[1].str();
}

// Holds back the signals that stop a process, for as long as the object lives;
// they arrive once it is gone.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&stop, signal);
    sigprocmask(SIG_BLOCK, &stop, &previous);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous;
};

}  // namespace

std::string& umpirecgi::authuser = WebRequestState::authuser;
std::string& umpirecgi::authpw = WebRequestState::authpw;
bool& umpirecgi::customnowtime = WebRequestState::customnowtime;

std::optional<std::string> umpirecgi::getRootUser() { return WebRequestState::getRootUser(); }

ParamMap umpirecgi::viewerifyParamMap(const ParamMap& params) {
  return WebRequestState::viewerifyParamMap(params);
}

int umpirecgi::main(const std::vector<std::string>& args) {
  // The page is the program's standard output, written only through the request.
  // What else the shared code prints there (the targets plugin's seed lines, which
  // the console shows the umpire) would land in the page unescaped, or before its
  // headers and break the response; in the server's error log it would bury the
  // real errors. Without a buffer the stream takes it and writes nothing.
  std::ostream page(std::cout.rdbuf());
  std::streambuf* const console = std::cout.rdbuf(nullptr);
  {
    umpirecgi request(std::cin, page);
    request.setErrorHandler(std::make_unique<ErrorPage>(request, page));
    request.doCGI(args);
  }
  std::cout.rdbuf(console);
  return 0;
}

const std::vector<WebCommand>& umpirecgi::builtinCommands() {
  using enum CommandAccess;
  // Adding a command is one row here (plus its body). Rows without a body are
  // commands whose web forms are not built yet. A multi-step command that stores
  // before its last step has a Resume as well.
  static const std::vector<WebCommand> table = {
      {"show-plugins", "Show Plugins", "Lists all the plugins used by this game", kRootOnly,
       &showPlugins},
      {"logout", "Logout", "Logout from the umpire and close your session", kAnyone, &logout},
      {"add-player", "Add Player", "Adds a player", kRootOnly, &addPlayerCommand},
      {"change-participant-pseudonym", "Change Participant Pseudonym",
       "Changes the pseudonym that an assassin is using in an event", kAnyone,
       &changeParticipantPseudonym},
      {"add-participant", "Add Participant",
       "Adds an assassin as a participant in an existing event", kAnyone, &addParticipant},
      {"add-assassin", "Add Assassin", "Give a player another instance in the game", kRootOnly,
       &addAssassinCommand, &resumeAddAssassin},
      {"add-event", "Add Event", "Adds an event", kAnyone, &addEventCommand, &resumeAddEvent},
      {"edit-event", "Edit Event",
       "Edits the event details and allows you to add/modify reports and add participants", kAnyone,
       &editEvent},
      {"edit-assassin", "Edit Assassin",
       "Modify state values on an assassin, and change a players personal details", kRootOnly,
       &editAssassin},
      {"edit-report", "Edit Report", "Edit a player's report", kAnyone, &editReport},
      {"add-report", "Add Report", "Adds a report to an event", kAnyone, &addReportCommand},
      {"edit-pseudonym", "Edit Pseudonym", "Change an existing pseudonym", kAnyone, &editPseudonym},
      {"add-pseudonym", "Add Pseudonym", "Give an assassin another pseudonym", kAnyone,
       &addPseudonym},
      {"add-event-with-report", "Add Event with Report",
       "Adds an event and a report on that event together", kAnyone, &addEventWithReportCommand,
       &resumeAddEventWithReport},
      {"add-player-with-assassin", "Add Player with Assassin",
       "Adds a player and associated assassin at the same time", kRootOnly,
       &addPlayerWithAssassinCommand, &resumeAddPlayerWithAssassin},
      {"dump-state", "Dump State", "Dumps the current state values for all assassins", kRootOnly,
       &dumpState},
      {"update-state", "Update State",
       "Allows all the plugins to check their state and ask any questions they need to", kRootOnly,
       &updateState, &resumeUpdateState},
      {"generate-mail", "Generate Mail",
       "Generates emails to be sent to the players if they need it", kRootOnly, &generateMail},
      {"generate-pages", "Generate Pages", "Generates the news and player list pages", kRootOnly,
       &generatePages},
  };
  return table;
}

void umpirecgi::setupCommandMap(CGICommandTable& commands) {
  for (const WebCommand& row : builtinCommands()) commands[row.key] = new BuiltinCGICommand(row);
}

std::optional<std::string> umpirecgi::firstValue(const VarMap& map, const std::string& name) {
  auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  const auto& list = std::get<std::vector<std::string>>(it->second);
  if (list.empty()) return std::nullopt;
  return list.front();
}

void umpirecgi::cgi(const VarMap& postedVariables, const VarMap& queryVariables, const EnvMap& ENV,
                    const VarMap& COOKIE, const std::vector<std::string>& positional) {
  // The log-in step takes its variables out of what the command will see.
  VarMap POST = postedVariables;
  VarMap GET = queryVariables;
  std::vector<std::string> params = positional;
  env = ENV;
  header("Content-Type", "text/html; charset=UTF-8");
  // A browser names the page a post came from; a post from another site's page
  // (another port of this host counts) is refused before anything is read, the
  // log-in included, so such a page can neither act for the user nor log them in
  // as someone else. Without environment access there is no Origin to read.
  const auto origin = ENV.find("HTTP_ORIGIN");
  const auto method = ENV.find("REQUEST_METHOD");
  const bool posted = method != ENV.end() && method->second == "POST";
  if (posted && origin != ENV.end() && origin->second &&
      asciiLower(*origin->second) != ownOrigin(ENV)) {
    refuse("   This form was sent from a page of another site (" +
           cgi::escapeHTML(*origin->second) + "). Nothing was read or changed.");
    return;
  }
  // Text the pages cannot hold is turned away before anything runs or is stored.
  // What was typed into one of the game's forms is not lost with it: the form comes
  // back below, without the characters refused, once the log-in is known.
  struct stat st;
  const bool gameSetUp = stat("config.xml", &st) == 0;
  const std::optional<std::string> refusedText = web::unpublishableText(POST, GET);
  if (refusedText && !(gameSetUp && firstValue(POST, WebRequestState::kFormTokenField))) {
    header("Status", "400 Bad Request");
    sendHTMLHeader("Text Refused");
    web::paragraph(*this, "   " + cgi::escapeHTML(*refusedText) + " Nothing was changed.");
    sendHTMLFooter();
    return;
  }
  if (refusedText) {
    POST = web::withoutUnpublishable(POST);
    GET = web::withoutUnpublishable(GET);
    params.clear();
    for (const std::string& param : positional) params.push_back(xmlchars::strip(param));
  }
  if (!gameSetUp) {
    setupGame(POST, params);
    return;
  }

  Config::init("config.xml");
  configured = true;
  WebRequestState::setRootUser(Config::getConfig("vanilla", "root-address"));
  DatabaseBackend::init();
  CGICommandTable commands;
  const PluginMap plugins = PluginRegistry::loadConfiguredPlugins([&commands](Plugin& plugin) {
    for (const auto& [key, command] : plugin.getCGICommands()) commands[key] = command;
  });
  setupCommandMap(commands);

  std::optional<std::string> nowtime = firstValue(POST, "nowtime");
  if (!nowtime) nowtime = firstValue(GET, "nowtime");
  // The Run At Time field cleared: back to now.
  if (nowtime && nowtime->find_first_not_of(" \t\r\n") == std::string::npos) nowtime.reset();
  if (nowtime) {
    customnowtime = true;
    Tools::setNowTime(*nowtime);
  } else {
    Tools::setNowTime(Clock::currentTimeMillis());
  }

  if (!authenticate(POST, GET, ENV, COOKIE, params)) return;
  // Choosing the acting time is the umpire's: a player's request acts now.
  if (!WebRequestState::isRootUser()) {
    customnowtime = false;
    Tools::setNowTime(Clock::currentTimeMillis());
  }

  // A query without "=" may reach us only as a variable with no value.
  if (params.empty()) {
    for (const auto& [name, value] : GET) {
      const auto* text = std::get_if<std::string>(&value);
      if (!name.empty() && text && text->empty()) params = {name};
    }
  }
  if (params.empty()) {
    commandList(commands);
    return;
  }
  auto entry = commands.find(params[0]);
  if (entry == commands.end() || (!entry->second->isPublic() && !WebRequestState::isRootUser())) {
    commandNotFound(params[0]);
    return;
  }
  // What a request asks a command to do travels in posted values, and they reach
  // it only with the token of a form this log-in got for this command. Anything
  // else (a link, a typed address, a form from elsewhere) only opens the command:
  // it sees its positional values alone, and nothing it changes is committed.
  std::optional<std::string> token = firstValue(POST, WebRequestState::kFormTokenField);
  POST.erase(WebRequestState::kFormTokenField);
  const std::optional<WebRequestState::FormTokenParts> form =
      token ? WebRequestState::readFormToken(params[0], *token) : std::nullopt;
  const bool confirmed = form && form->current;
  const bool values = std::any_of(POST.begin(), POST.end(), [](const auto& entry) {
    // "" is what an empty body decodes to.
    static const std::set<std::string> kCarried = {"",       "nowtime",   "authuser",
                                                   "authpw", "authlogin", "submit"};
    return kCarried.count(entry.first) == 0;
  });
  // A used mark stays listed only as long as its form may act: an older form could
  // act again, so it does nothing at all, whatever else it is.
  if (form && !FormMarks::fresh(form->made, Clock::currentTimeMillis())) {
    formTooOld(params, POST, form->layout);
    return;
  }
  // Held until the request ends: a second post of this form waits here, then finds
  // the mark used; and no answer below tells of the mark while a post of the same
  // form may still list it or take it off.
  std::optional<FormMarks::Hold> hold;
  std::optional<std::string> next;
  if (form) {
    hold.emplace(form->mark);
    const int64_t expiry = form->made + FormMarks::kLifetime;
    next = FormMarks::nextStep(form->mark, expiry);
    // Waiting for the lock may have taken the form past its age, and only then may
    // its mark be swept: the clock is read again once the mark has been looked up.
    if (!next && !FormMarks::fresh(form->made, Clock::currentTimeMillis())) {
      formTooOld(params, POST, form->layout);
      return;
    }
  }
  if (form && refusedText) {
    header("Status", "400 Bad Request");
    if (next)
      doneAlready(params[0], *next, plugins);
    else
      formAgain(params, POST, form->layout, cgi::escapeHTML(*refusedText) + " " + kTextLeftOutLine,
                form->mark);
    return;
  }
  if (form && !form->current) {
    // A form the game made for this user and command under a log-in that has
    // ended since (the log-in page brought its values along) or been replaced
    // (another tab logged in again): nothing is done, but what was typed into it
    // is shown again, for the user to send once more.
    if (next)
      doneAlready(params[0], *next, plugins);
    else
      formAgain(params, POST, form->layout, kFormAgainLine, form->mark);
    return;
  }
  if (!confirmed && (token || values)) {
    refuse(
        "   This form was not made for your log-in and this command: it may come from "
        "another site, or from before you last logged in. Nothing was changed; open the "
        "command again from the list.");
    return;
  }
  if (!confirmed) {
    runCommand(*entry->second, params[0], VarMap(), VarMap(), ENV, params, plugins, nullptr);
    return;
  }
  if (next) {
    doneAlready(params[0], *next, plugins);
    return;
  }
  acting = ActingForm{params, POST, form->layout};
  runCommand(*entry->second, params[0], GET, POST, ENV, params, plugins, &*form);
}

void umpirecgi::runCommand(CGICommand& command, const std::string& key, const VarMap& GET,
                           const VarMap& POST, const EnvMap& ENV,
                           const std::vector<std::string>& params, const PluginMap& plugins,
                           const WebRequestState::FormTokenParts* form) {
  sendHTMLHeader(key);
  ParamMap map;
  for (const auto& [name, value] : GET) map[name] = toParam(value);
  for (const auto& [name, value] : POST) map[name] = toParam(value);
  for (const auto& [name, value] : ENV) {
    if (value)
      map[name] = *value;
    else
      map[name] = std::monostate();
  }
  map = translateEntities(map);
  // Positional values stay texts, even when they look like stored references.
  for (size_t i = 1; i < params.size(); i++) map[std::to_string(i)] = params[i];
  if (!form) {
    // Opened by a link or a typed address: nothing it changes is written.
    command.command(*this, plugins, map, Tools::getNowTime());
    sendHTMLFooter();
    return;
  }
  const int64_t before = DatabaseBackend::rowsChanged();
  WebRequestState::formUsed = false;
  formNextStep.clear();
  // The mark is kept as long as the form could be sent again and act.
  const int64_t expiry = form->made + FormMarks::kLifetime;
  bool listed = false;
  auto list = [&](const std::string& next) {
    FormMarks::use(form->mark, expiry, Clock::currentTimeMillis(), next);
    listed = true;
  };
  // The hook refers to this call's locals: it goes with them, however the call ends.
  struct HookDropped {
    ~HookDropped() { DatabaseBackend::beforeFirstWrite(nullptr); }
  } dropped;
  // The mark is listed before anything is stored, so that a mark that cannot be
  // listed (a full disk) stores nothing, and a stored post always has its mark.
  DatabaseBackend::beforeFirstWrite([&] { list(""); });
  // The form has been acted on once its post changed a row (some commands store as
  // they go) or the command says so. A post that stored nothing after all leaves
  // its form usable: corrected, or once the failure has passed, it is sent again.
  bool settled = false;
  auto settle = [&] {
    if (settled) return;
    settled = true;
    DatabaseBackend::beforeFirstWrite(nullptr);
    // A commit whose answer was lost may have stored the post: sent again, it must
    // not store it twice.
    const bool actedOn = DatabaseBackend::rowsChanged() != before || WebRequestState::formUsed ||
                         DatabaseBackend::outcomeUnknown();
    if (actedOn && !listed) list("");
    if (actedOn || !listed) return;
    try {
      FormMarks::release(form->mark, expiry);
    } catch (const std::exception& e) {
      // The form stays marked though nothing was stored: sent again, it says so.
      std::cerr << "umpire.cgi: " << e.what() << std::endl;
    }
  };
  // Between the commit and the next step's entry a stop signal (the server ending
  // a slow request) waits, so that a stored post keeps the way on from it.
  std::optional<StopSignalsHeld> held;
  try {
    command.command(*this, plugins, map, Tools::getNowTime());
    held.emplace();
    // The request's own last transaction: what fails in it stored nothing, as any
    // failure of the command before it.
    DatabaseBackend::commitAll();
    settle();
    if (listed && !formNextStep.empty()) {
      try {
        list(formNextStep);
      } catch (const std::exception& e) {
        // What was stored is done and its mark listed; only the way on from a
        // second post of the form is lost.
        std::cerr << "umpire.cgi: " << e.what() << std::endl;
      }
    }
  } catch (...) {
    try {
      settle();
    } catch (const std::exception& e) {
      std::cerr << "umpire.cgi: " << e.what() << std::endl;
    }
    throw;
  }
  held.reset();
  sendHTMLFooter();
}

ParamMap umpirecgi::translateEntities(const ParamMap& map) {
  // nullptr (a reference naming id 0) leaves the value empty.
  auto revive = [](const std::string& text) -> ParamItem {
    try {
      CanonicalEntity* record = CanonicalEntity::deSerialise(text);
      if (record) return record;
      return std::monostate();
    } catch (const NotSerialisedEntityException&) {
      // Passed on as a text it would reach a command as no record at all.
      if (const std::optional<std::string> number = referenceOutOfRange(text))
        throw InputException("The request names a record by a number no record has (" +
                             number->substr(0, 30) + ").");
      return text;
    }
  };
  ParamMap result;
  for (const auto& [key, value] : map) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      ParamItem item = revive(*text);
      if (auto* record = std::get_if<CanonicalEntity*>(&item))
        result[key] = *record;
      else if (auto* same = std::get_if<std::string>(&item))
        result[key] = *same;
      else
        result[key] = std::monostate();
    } else if (const auto* list = std::get_if<std::vector<ParamItem>>(&value)) {
      std::vector<ParamItem> items;
      for (const ParamItem& item : *list) {
        if (const auto* itemText = std::get_if<std::string>(&item))
          items.push_back(revive(*itemText));
      }
      result[key] = std::move(items);
    }
  }
  return result;
}

void umpirecgi::showPlugins(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  request.out("<p>");
  request.out("  I have instantiated the following plugins:");
  request.out("</p>");
  request.out("<ul>");
  for (const auto& [name, plugin] : plugins)
    request.out("   <li>" + cgi::escapeHTML(name) + "</li>");
  request.out("</ul>");
}

}  // namespace oxmere
