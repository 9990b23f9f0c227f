// The pages the road of a request answers with itself: the list of commands, the
// answers to a form not acted on (sent twice, too old, made for an earlier log-in,
// holding text the pages cannot hold), a refused request; and the page frame, the
// links and hidden fields every page of the program is written with.
#include "web/umpirecgi.h"

#include <algorithm>
#include <set>

#include "base/Tools.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/TextField.h"
#include "exceptions/Exception.h"
#include "forms/FormLayout.h"
#include "forms/HTMLForm.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "store/CanonicalEntity.h"
#include "store/DatabaseBackend.h"
#include "web/EventSteps.h"
#include "web/Ownership.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const char* const umpirecgi::kDoneAlreadyLine =
    "This form was sent before and has been acted on; nothing was done again. To do more, "
    "open the command again from the list.";
const char* const umpirecgi::kDoneGoOnLine =
    "This form was sent before and has been acted on; nothing was done again. What it "
    "stored is kept; how to go on from there is below.";

const char* const umpirecgi::kFormAgainLine =
    "This form was made for an earlier log-in, so nothing was done yet. What you entered is "
    "below: check it and submit it again.";

const char* const umpirecgi::kFormFollowsLine =
    "Nothing was done with the form you sent yet: once you have logged in, it follows, with "
    "what you entered in it.";

const char* const umpirecgi::kTooOldLine =
    "Nothing was done: this form is too old; open the command again from the list. What you "
    "entered is below, to copy into the new form.";

const char* const umpirecgi::kTextLeftOutLine =
    "Nothing was changed. What you entered is below without those characters: check it "
    "and submit it again.";

const char* const umpirecgi::kOverLimitLine =
    "Nothing was changed. What you entered is below: shorten it and submit it again.";

namespace {

// The name a record picker showed the user for a posted stored reference, as the
// commands' pickers name records: another player's by number only, and nothing
// for a record a player is not shown, whatever reference was posted.
std::optional<std::string> chosenName(const std::string& posted) {
  try {
    CanonicalEntity* record = CanonicalEntity::deSerialise(posted);
    if (record == nullptr) return std::nullopt;
    const bool root = ownership::isRootUser();
    if (auto* assassin = dynamic_cast<Assassin*>(record)) return eventsteps::nameFor(assassin);
    if (auto* event = dynamic_cast<Event*>(record)) {
      if (!root && !ownership::seesEvent(event)) return std::nullopt;
      return eventsteps::eventLine(event);
    }
    if (auto* report = dynamic_cast<Report*>(record)) {
      if (!root && !ownership::ownsReport(report)) return std::nullopt;
      return eventsteps::reportLine(report);
    }
    if (auto* pseudonym = dynamic_cast<Pseudonym*>(record)) {
      if (!root && !ownership::ownsPseudonym(pseudonym)) return std::nullopt;
      return pseudonym->getPrintable();
    }
    if (root) return record->getPrintable();
  } catch (const Exception&) {
    // No record of the game by that name, or none that can be read now: the row
    // says only that the choice is kept.
  }
  return std::nullopt;
}

}  // namespace

bool umpirecgi::formAgainOverLimit(const std::string& line) {
  // Once part of the request is stored, sending the form again would store it twice.
  if (!acting || DatabaseBackend::storedAny()) return false;
  header("Status", "400 Bad Request");
  header("Content-Type", "text/html; charset=UTF-8");
  formAgain(acting->params, acting->POST, acting->layout,
            cgi::escapeHTML(line) + " " + kOverLimitLine);
  return true;
}

void umpirecgi::doneAlready(const std::string& key, const std::string& next,
                            const PluginMap& plugins) {
  const auto& table = builtinCommands();
  auto row = std::find_if(table.begin(), table.end(),
                          [&key](const WebCommand& c) { return key == c.key; });
  const bool goOn = row != table.end() && row->resume && !next.empty();
  sendHTMLHeader(key);
  out("<p>");
  out(std::string("   ") + (goOn ? kDoneGoOnLine : kDoneAlreadyLine));
  out("</p>");
  // Nothing is committed after this: the next step only shows forms.
  if (goOn) row->resume(*this, plugins, next);
  sendHTMLFooter();
}

void umpirecgi::formAgain(const std::vector<std::string>& params, const VarMap& POST,
                          const std::string& layoutBytes, const std::string& why,
                          const std::string& mark) {
  const std::optional<FormLayout> layout = FormLayout::parse(layoutBytes);
  sendHTMLHeader(params[0]);
  out("<p>");
  out("   " + why);
  out("</p>");
  std::string target = "umpire.cgi?" + params[0];
  for (size_t i = 1; i < params.size(); i++) target += "," + params[i];
  HTMLForm again(target, layout ? layout->getSubmitLabel() : "Submit");
  // What the new form carries itself, or what no form field posts.
  static const std::set<std::string> kOwn = {
      "authuser", "authpw", "authlogin", "nowtime", "submit", WebRequestState::kFormTokenField};
  FormLayout(layout ? *layout : FormLayout()).fill(again, POST, kOwn, chosenName);
  // Only this form carries the mark: the foot's forms get marks of their own.
  struct Carried {
    explicit Carried(const std::string& mark) { WebRequestState::carriedMark = mark; }
    ~Carried() { WebRequestState::carriedMark.clear(); }
  };
  {
    Carried carried(mark);
    again.display(*this);
  }
  sendHTMLFooter();
}

void umpirecgi::formTooOld(const std::vector<std::string>& params, const VarMap& POST,
                           const std::string& layoutBytes) {
  header("Status", "400 Bad Request");
  sendHTMLHeader(params[0]);
  out("<p>");
  out(std::string("   ") + kTooOldLine);
  out("</p>");
  if (const std::optional<FormLayout> layout = FormLayout::parse(layoutBytes))
    for (const std::string& line : layout->typed(POST, chosenName)) out(line);
  sendHTMLFooter();
}

void umpirecgi::refuse(const std::string& line) {
  header("Status", "403 Forbidden");
  sendHTMLHeader("Request Refused");
  out("<p>");
  out(line);
  out("</p>");
  sendHTMLFooter();
}

void umpirecgi::commandList(const CGICommandTable& commands) {
  sendHTMLHeader("Select Command");
  out("<p>");
  out("   Select a command from the list below:");
  out("</p>");
  out("<ul class='commandlist'>");
  const bool root = WebRequestState::isRootUser();
  // The table is ordered by key, which is the order the list shows.
  for (const auto& [key, command] : commands) {
    if (!root && !command->isPublic()) continue;
    out("   <li>");
    printlink(*this, key, "umpire.cgi?" + key, command->getName());
    out("      - " + command->getDescription());
    out("   </li>");
  }
  out("</ul>");
  // Choosing the acting time is the umpire's alone.
  if (root) {
    HTMLForm form("umpire.cgi", "Run At Time");
    form.addField(
        new cgi::TextField("nowtime", "Run at time", Tools::formatTime(Tools::getNowTime())));
    form.display(*this);
  }
  sendHTMLFooter();
}

void umpirecgi::commandNotFound(const std::string& key) {
  sendHTMLHeader("Command Not Found");
  out("<p>");
  out("   You have specified an invalid command (" + cgi::escapeHTML(key) + ")");
  out("</p>");
  sendHTMLFooter();
}

void umpirecgi::posttoform(const VarMap& map, cgi::HTMLForm& form,
                           std::vector<std::string> except) {
  std::sort(except.begin(), except.end());
  for (const auto& [key, value] : map) {
    if (key == "authuser" || key == "authpw" || key == "submit" ||
        std::binary_search(except.begin(), except.end(), key))
      continue;
    addHiddenFields(form, key, value);
  }
}

void umpirecgi::addHiddenFields(cgi::HTMLForm& form, const std::string& name,
                                const cgi::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    form.addField(new cgi::HiddenField(name, *text));
    return;
  }
  for (const std::string& item : std::get<std::vector<std::string>>(value))
    form.addField(new cgi::HiddenField(name, item));
}

void umpirecgi::printmap(const ParamMap& map) {
  for (const auto& [key, value] : map) {
    const auto* text = std::get_if<std::string>(&value);
    out(key + " => " + (text ? *text : std::string("null")) + " <br/>");
  }
}

void umpirecgi::printlink(cgi::CGI& request, const std::string& id, const std::string& target,
                          const std::string& text) {
  const std::string time = Tools::formatTime(Tools::getNowTime());
  if (cgi::CGI::canGET()) {
    std::string href = target;
    if (customnowtime)
      href +=
          std::string(target.find('?') == std::string::npos ? "?" : "&amp;") + "nowtime=" + time;
    request.out("<a href=\"" + href + "\">" + text + "</a>");
    return;
  }
  std::string form = id;
  std::replace(form.begin(), form.end(), '-', '_');
  request.out("<form name=\"" + form + "\" action=\"" + target +
              "\" method=\"post\" style=\"display: inline\">");
  request.out("<input type=\"hidden\" name=\"authpw\" value=\"" + cgi::escapeHTML(authpw) + "\"/>");
  request.out("<input type=\"hidden\" name=\"authuser\" value=\"" + cgi::escapeHTML(authuser) +
              "\"/>");
  if (customnowtime)
    request.out("<input type=\"hidden\" name=\"nowtime\" value=\"" + time + "\"/>");
  request.out("<a href=\"javascript:document." + form + ".submit()\">" + text + "</a></form>");
}

void umpirecgi::sendHTMLHeader(const std::string& title) {
  const std::string suffix = title.empty() ? "" : ": " + title;
  out("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  out("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"");
  out("\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">");
  out("<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">");
  out("   <head>");
  out("      <title>Dunmere University Ketterby" + suffix + "</title>");
  out("      <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
  out("      <link rel=\"stylesheet\" type=\"text/css\" href=\"ketterby.css\" />");
  out("   </head>");
  out("   <body>");
  out("   <hr />");
  out("   <h1>");
  out("      <img class=\"dagger\" src=\"img/cloak2.gif\" alt=\"Cloak &amp; Dagger\" /> ");
  out("      The Ketterby" + suffix);
  out("   </h1>");
  out("   <hr />");
  if (customnowtime) {
    out("   <h2>Acting at time: " + Tools::formatTime(Tools::getNowTime()) + "</h2>");
    out("   <hr />");
  }
}

void umpirecgi::sendHTMLFooter() {
  // Before set-up there is no configuration to read the address from.
  const std::string from =
      configured ? Config::getConfig("vanilla", "from-address").value_or("") : "";
  out("   <p class=\"center\">");
  printlink(*this, "functionlist", "umpire.cgi", "Go Back to Function List");
  out("   </p>");
  out("   <hr />   ");
  out("   <p class=\"center\">");
  out("      <a href=\"/ketterby/\">Home</a> / <a href=\"mailto:" + cgi::escapeHTML(from) +
      "\">Email</a>");
  out("      <br />");
  out("      <a href=\"http://validator.w3.org/check?uri=referer\"><img ");
  out("      src=\"img/valid-xhtml11.png\" alt=\"Valid XHTML 1.1\" /></a>");
  out("   </p>");
  out("   <hr />");
  out("   </body>");
  out("</html>");
}

}  // namespace oxmere
