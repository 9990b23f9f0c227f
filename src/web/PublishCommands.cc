// The web commands that publish the game: generate-mail (prepare, show and store
// the players' mail, then hand it to the mail transfer agent) and generate-pages
// (the news run and the list pages). Both are the umpire's only. The batch files'
// names and checks are in MailFiles.cc, sending a batch in MailSend.cc.
#include "web/umpirecgi.h"

#include <time.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/Clock.h"
#include "base/Files.h"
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
#include "publish/MailBatchFile.h"
#include "publish/MailFlags.h"
#include "publish/PageCreator.h"
#include "publish/PageRender.h"
#include "publish/WebPageParser.h"
#include "records/Player.h"
#include "state/StateBuilder.h"
#include "store/DatabaseBackend.h"
#include "web/ErrorPage.h"
#include "web/MailFiles.h"
#include "web/MailSend.h"
#include "web/PagesAddress.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using mailfiles::batchNameTaken;
using mailfiles::flagsFile;
using mailfiles::holdsOtherThanMail;
using mailfiles::mailFile;
using mailfiles::recoverBatches;
using mailfiles::unsendable;
using mailsend::sendForm;

// The wall clock's date and time, "yyyyMMdd-HHmmss" in the local time zone.
std::string wallClockStamp() {
  const time_t seconds = static_cast<time_t>(Clock::currentTimeMillis() / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A browser posts a text area with CR LF line ends; the batch's lines end in LF.
std::string unixLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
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
  // Two batches made within one second (or a name taken by hand) still get names
  // of their own.
  const std::string stamp = "email." + wallClockStamp();
  std::string proposed = stamp;
  for (int n = 2; batchNameTaken(proposed); n++) proposed = stamp + "-" + std::to_string(n);
  HTMLForm form("umpire.cgi?generate-mail", "Generate Emails");
  form.addField(new cgi::TextField("output", "File to save emails to:", proposed));
  form.addField(new cgi::CheckBox("force", "Send email to all players:", false));
  form.addField(new cgi::TextArea("text", "Extra text to send to players:", ""));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

// The refusal of a name a batch had before. A batch not yet sent is offered for
// sending: the form that made it may have been posted again (Reload), and its
// players' flags were stored with it, so no new batch would hold them.
void refuseTakenName(cgi::CGI& request, const std::string& output) {
  const std::string name = "The mail file '" + output + "'";
  if (holdsOtherThanMail(output))
    throw IOException(name + " would replace a file that is not a mail file; choose another name.");
  if (pathExists(output + ".sent") && !pathExists(output))
    throw IOException(name + " was sent already (it is now '" + output +
                      ".sent'); choose another name.");
  if (!pathExists(output)) {
    const std::string there =
        pathExists(flagsFile(output)) ? flagsFile(output) : MailBatchFile::pendingPath(output);
    throw IOException(name + " cannot be used: '" + there + "' is there; choose another name.");
  }
  if (const std::optional<std::string> why = unsendable(output))
    throw IOException(*why + " Choose another name for a new batch.");
  request.out("<h3>Send Emails to Players</h3>");
  request.out("<p>");
  request.out("   " + cgi::escapeHTML(name) +
              " holds a batch already, which has not been sent; it was kept as it is. Send it, "
              "or choose another name for a new batch.");
  request.out("</p>");
  sendForm(request, output);
}

void prepareMail(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const bool force = params.count("force") > 0;
  const std::string text = unixLines(web::textOf(params, "text").value_or(""));
  const std::string output = mailFile(web::textOf(params, "output").value_or("email"), false);
  recoverBatches(request, folderOf(output));
  if (batchNameTaken(output)) return refuseTakenName(request, output);

  // Kept for the mail run, which replays the changes this build has read.
  StateBuilder builder(&plugins);
  StateMap states;
  try {
    states = builder.buildStateAtTime(Tools::getNowTime());
  } catch (const StateBuilderException&) {
    throw std::runtime_error("");
  }
  std::vector<std::string> leftOut;
  std::vector<MailBatch::Letter> letters;
  const std::string batch = umpirecgi::sendEmails(states, plugins, force, text, &leftOut, &letters,
                                                  builder.getChangesRead());
  const auto namedLeftOut = [&] {
    if (leftOut.empty()) return;
    request.out("<p>");
    request.out(
        "   These players get no email: the mail transfer agent cannot take their address.");
    request.out("</p>");
    request.out("<ul>");
    for (const std::string& who : leftOut) request.out("   <li>" + cgi::escapeHTML(who) + "</li>");
    request.out("</ul>");
  };
  request.out("<h3>Send Emails to Players</h3>");
  if (batch.empty()) {
    // No file and no button: there is nothing a send could do.
    request.out("<p>");
    request.out("   There is nothing to send: no player gets an email now.");
    request.out("</p>");
    namedLeftOut();
    return;
  }
  // The file appears under its name once the flags its messages set are stored.
  MailBatchFile::store(output, batch, MailBatchFile::Placing::kNew, false, [&] {
    DatabaseBackend::commitAll();
    // The umpire's own mail (forced, or with a text): what a new batch would not
    // hold again.
    return MailFlags::Record{force || !text.empty(), "", MailFlags::of(letters)};
  });

  request.out("<p>");
  request.out("   The following emails will be sent to players, and has been stored in the file '" +
              cgi::escapeHTML(output) + "'.");
  request.out("</p>");
  sendForm(request, output);
  namedLeftOut();
  request.out("<hr/>");
  request.out("<pre>");
  request.out(cgi::escapeHTML(batch));
  request.out("</pre>");
  request.out("<hr/>");
}

}  // namespace

void umpirecgi::generateMail(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string stage = web::textOf(params, "pass").value_or("");
  if (stage == "2") {
    prepareMail(request, plugins, params);
  } else if (stage == "3") {
    mailsend::sendMail(request, params);
  } else {
    recoverBatches(request, ".");
    mailForm(request);
  }
}

std::string umpirecgi::sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                  const std::string& text, std::vector<std::string>* leftOut,
                                  std::vector<MailBatch::Letter>* letters,
                                  const StateChangeSnapshot* read) {
  const std::string from = MailBatch::sender();
  const std::string headers = MailBatch::headers();
  std::vector<MailBatch::Letter> made = MailBatch::letters(states, plugins, force, false, read);
  std::string batch;
  for (const MailBatch::Letter& letter : made) {
    const std::string address = letter.player->getEmail();
    if (letter.refused) {
      if (leftOut) leftOut->push_back(letter.player->getName() + " <" + address + ">");
      continue;
    }
    batch += MailBatch::message(from, address, headers + letter.text + "\n" + text + "\n\n");
  }
  if (letters) *letters = std::move(made);
  return batch;
}

void umpirecgi::generatePages(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  if (!HTMLForm::confirmedOrAsk(request, params, "generate-pages", "Generate Pages",
                                "Write the news pages and the player listings as of the "
                                "acting time."))
    return;
  request.out("<h3>Generating News and List Pages</h3>");
  request.out("<p>");
  request.out("   The news pages and player listings are being generated now...");
  request.out("</p>");
  request.flush();  // the umpire sees this while the pages are made

  // Every page of the run goes into a new folder that replaces the pages folder
  // whole once all are rendered, so "Done" and the link follow that switch.
  std::optional<NewPageSet> set;
  StateBuilder builder(&plugins);
  const std::string path = Config::getVanillaSetting("path-to-pages");
  try {
    set.emplace([&request] {
      request.out("<p>");
      request.out("   Another run is writing the pages; this one waits for it to finish...");
      request.out("</p>");
      request.flush();
    });
    const StateMap states = builder.doNews(Tools::getNowTime());
    const std::string xsl = Config::getVanillaSetting("xsl-file");
    // Each list page's file stays open until the set has rendered it.
    std::vector<std::unique_ptr<WebPageParser>> lists;
    for (int i = 1;; i++) {
      const std::optional<std::string> templ =
          Config::getConfig("vanilla", "template-" + std::to_string(i));
      if (!templ) break;
      const std::string base =
          set->prefix() + Config::getVanillaSetting("template-page-name-" + std::to_string(i));
      try {
        lists.push_back(std::make_unique<WebPageParser>(*templ, states, plugins, base + ".xml",
                                                        builder.getPages()));
      } catch (const XMLParseException& e) {
        throw IOException(e.getMessage().value_or(""));
      }
      lists.back()->generate({{base + ".html", xsl}}, DocumentType::kLoad);
    }
    set->finish();
  } catch (...) {
    ErrorPage::setOutcome(NewPageSet::afterFailure(set ? &*set : nullptr));
    throw;
  }
  // The new set is served from now on, whatever the database does: a connection
  // lost since the pages were read is told below "Done", not as a failure.
  ErrorPage::setOutcome("The new pages are in place.");
  const std::optional<std::string> lost = DatabaseBackend::commitAllAfterResult();

  request.out("<p>");
  request.out("   Done. Please remember to check the pages for any mistakes or information leaks.");
  // The news page that holds the latest event: the first page may well be empty.
  const PageCreator* latest = builder.getLatestNewsPage();
  const std::optional<std::string> address = web::servedPageAddress(
      path, Config::getVanillaSetting("cgiurl"),
      latest ? latest->getLinkName() : Config::getVanillaSetting("news-page-name") + "00.html");
  request.out(address ? "   The pages are available <a href='" + cgi::escapeHTML(*address) +
                            "'>here</a>."
                      : "   The pages are written to " + cgi::escapeHTML(path) +
                            ", which this web server does not serve.");
  request.out("</p>");
  if (lost) {
    // The client's own words go to the server's log, as every database error's do.
    std::cerr << "umpire.cgi: generate-pages: " << *lost << std::endl;
    web::paragraph(request,
                   "   The connection to the game's database was lost once the new pages were "
                   "in place; they are served all the same.");
  }
}

}  // namespace oxmere
