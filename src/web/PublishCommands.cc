// The web commands that publish the game: generate-mail (prepare, show and store
// the players' mail, then hand it to the mail transfer agent) and generate-pages
// (the news run and the list pages). Both are the umpire's only.
#include "web/umpirecgi.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "base/Clock.h"
#include "base/PageFile.h"
#include "base/ProgramRun.h"
#include "base/Tools.h"
#include "cgi/CheckBox.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/IOException.h"
#include "exceptions/StateBuilderException.h"
#include "exceptions/XMLParseException.h"
#include "forms/HTMLForm.h"
#include "publish/MailBatch.h"
#include "publish/WebPageParser.h"
#include "records/Player.h"
#include "state/StateBuilder.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const char* const umpirecgi::kSendmailVariable = "VANTREL_SENDMAIL";
const char* const umpirecgi::kSendmail = "/usr/sbin/sendmail";

namespace {

// Today's date by the wall clock, "yyyyMMdd" in the local time zone.
std::string wallClockDate() {
  const time_t seconds = static_cast<time_t>(Clock::currentTimeMillis() / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[16];
  strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// A browser posts a text area with CR LF line ends; the batch's lines end in LF.
std::string unixLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

bool within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

// The mail file the form names, checked to lie in the game folder (the working
// folder): the form is posted by a browser, and the file is written here and then
// read out to the mail transfer agent, so another path could overwrite or mail
// out any file the server can reach. IOException when it is not such a file.
std::string mailFile(const std::string& name, bool mustExist) {
  auto refuse = [&name](const std::string& why) -> std::string {
    throw IOException("The mail file '" + name + "' " + why);
  };
  if (name.empty()) return refuse("has no name.");
  if (name.front() == '/') return refuse("must be a file in the game folder.");
  for (size_t start = 0;;) {
    const size_t end = name.find('/', start);
    if (name.substr(start, end == std::string::npos ? end : end - start) == "..")
      return refuse("must be a file in the game folder.");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  char game[PATH_MAX], resolved[PATH_MAX];
  if (!::realpath(".", game)) return refuse("cannot be checked: the game folder is unreadable.");
  // Links in the folders on the way may still lead out of the game folder.
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  if (!::realpath(folder.c_str(), resolved) || !within(resolved, game))
    return refuse("must be a file in the game folder.");
  if (mustExist) {
    if (!::realpath(name.c_str(), resolved)) return refuse("does not exist.");
    if (!within(resolved, game)) return refuse("must be a file in the game folder.");
  }
  return name;
}

// config.xml, the program and its library share the folder with the mail files:
// a mistyped name must neither replace one of them with a batch nor hand it to
// the mail transfer agent. A batch file is empty or begins with "MAIL FROM:".
bool holdsOtherThanMail(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;  // nothing there yet
  if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  std::ifstream in(name, std::ios::binary);
  std::string start(10, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  return !start.empty() && start != "MAIL FROM:";
}

void mailForm(cgi::CGI& request) {
  request.out("<h3>Send Emails to Players</h3>");
  request.out("<p>");
  request.out(
      "   By default this will email all players with outstanding information they need to be "
      "sent, such as new targets, password changes or competency warnings.");
  request.out(
      "   You can also force an email to go to all players. All emails will contain the player "
      "details as a check.");
  request.out("</p>");
  HTMLForm form("umpire.cgi?generate-mail", "Generate Emails");
  form.addField(
      new cgi::TextField("output", "File to save emails to:", "email." + wallClockDate()));
  form.addField(new cgi::CheckBox("force", "Send email to all players:", false));
  form.addField(new cgi::TextArea("text", "Extra text to send to players:", ""));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

void prepareMail(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const bool force = params.count("force") > 0;
  const std::string text = unixLines(web::textOf(params, "text").value_or(""));
  const std::string output = mailFile(web::textOf(params, "output").value_or("email"), false);
  if (holdsOtherThanMail(output))
    throw IOException("The mail file '" + output +
                      "' would replace a file that is not a mail file; choose another name.");

  request.out("<h3>Send Emails to Players</h3>");
  request.out("<p>");
  request.out("   The following emails will be sent to players, and has been stored in the file '" +
              cgi::escapeHTML(output) + "'.");
  request.out("</p>");
  HTMLForm form("umpire.cgi?generate-mail", "Send Emails");
  form.addField(new cgi::HiddenField("pass", "3"));
  form.addField(new cgi::HiddenField("output", output));
  form.display(request);

  StateMap states;
  try {
    states = StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  } catch (const StateBuilderException&) {
    throw std::runtime_error("");
  }
  std::vector<std::string> leftOut;
  const std::string batch = umpirecgi::sendEmails(states, plugins, force, text, &leftOut);
  // The file ends with the last message's "." line: anything after it, even an
  // empty line, is a command the agent rejects.
  PageFile file(output, 0600);
  file.raw(batch);
  file.commit();

  if (!leftOut.empty()) {
    request.out("<p>");
    request.out(
        "   These players get no email: the mail transfer agent cannot take their address.");
    request.out("</p>");
    request.out("<ul>");
    for (const std::string& who : leftOut) request.out("   <li>" + cgi::escapeHTML(who) + "</li>");
    request.out("</ul>");
  }
  request.out("<hr/>");
  request.out("<pre>");
  request.out(cgi::escapeHTML(batch));
  request.out("</pre>");
  request.out("<hr/>");
}

void sendMail(cgi::CGI& request, const ParamMap& params) {
  const std::string output = mailFile(web::textOf(params, "output").value_or("email"), true);
  if (holdsOtherThanMail(output))
    throw IOException("The mail file '" + output + "' is not a mail file.");
  const char* configured = std::getenv(umpirecgi::kSendmailVariable);
  const std::string program = configured && *configured ? configured : umpirecgi::kSendmail;
  const ProgramRun run = runProgram({program, "-bS"}, output);
  // The server's error log keeps what the agent said (an unprivileged Exim also
  // writes its log lines there); the page shows it when the agent failed.
  if (!run.errors.empty()) std::cerr << run.errors << std::flush;

  request.out("<h3>Send Emails to Players</h3>");
  request.out("<p>");
  if (run.succeeded()) {
    request.out("   Email sent.");
  } else if (!run.started) {
    request.out("   No email was sent: the mail transfer agent " + cgi::escapeHTML(program) +
                " could not be started.");
  } else {
    request.out("   The mail transfer agent " + cgi::escapeHTML(program) +
                " failed with exit status " + std::to_string(run.status) +
                ": some or all of the emails were not sent.");
  }
  request.out("</p>");
  if (!run.succeeded()) {
    // Stay on this page, so the umpire can read what went wrong.
    if (!run.errors.empty()) {
      request.out("<p>");
      request.out("   It said:");
      request.out("</p>");
      request.out("<pre>");
      request.out(cgi::escapeHTML(run.errors));
      request.out("</pre>");
    }
    return;
  }
  web::refresh(request, "2; URL=umpire.cgi");
}

}  // namespace

void umpirecgi::generateMail(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string stage = web::textOf(params, "pass").value_or("");
  if (stage == "2")
    prepareMail(request, plugins, params);
  else if (stage == "3")
    sendMail(request, params);
  else
    mailForm(request);
}

std::string umpirecgi::sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                  const std::string& text, std::vector<std::string>* leftOut) {
  const std::string from = MailBatch::sender();
  std::string batch;
  for (const MailBatch::Letter& letter :
       MailBatch::letters(states, plugins, force, false, &MailBatch::deliverable)) {
    const std::string address = letter.player->getEmail();
    if (letter.refused) {
      if (leftOut) leftOut->push_back(letter.player->getName() + " <" + address + ">");
      continue;
    }
    batch += MailBatch::message(from, address, letter.text + "\n" + text + "\n\n");
  }
  return batch;
}

void umpirecgi::generatePages(cgi::CGI& request, const PluginMap& plugins,
                              const ParamMap& params) {
  if (!HTMLForm::confirmedOrAsk(request, params, "generate-pages", "Generate Pages",
                                "Write the news pages and the player listings as of the "
                                "acting time."))
    return;
  request.out("<h3>Generating News and List Pages</h3>");
  request.out("<p>");
  request.out("   The news pages and player listings are being generated now...");
  request.out("</p>");
  request.flush();  // the umpire sees this while the pages are made

  StateBuilder builder(&plugins);
  const StateMap states = builder.doNews(Tools::getNowTime());
  const std::string path = Config::getVanillaSetting("path-to-pages");
  request.out("<p>");
  request.out("   Done. Please remember to check the pages for any mistakes or information leaks.");
  request.out("   The pages are available <a href='" + cgi::escapeHTML(path) + "'>here</a>.");
  request.out("</p>");

  const std::string xsl = Config::getVanillaSetting("xsl-file");
  for (int i = 1;; i++) {
    const std::optional<std::string> templ =
        Config::getConfig("vanilla", "template-" + std::to_string(i));
    if (!templ) break;
    const std::string base =
        path + Config::getVanillaSetting("template-page-name-" + std::to_string(i));
    try {
      WebPageParser(*templ, states, plugins, base + ".xml", builder.getPages())
          .generate({{base + ".html", xsl}}, DocumentType::kLoad);
    } catch (const XMLParseException& e) {
      throw IOException(e.getMessage().value_or(""));
    }
  }
}

}  // namespace oxmere
