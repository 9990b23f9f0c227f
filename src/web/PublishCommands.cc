// The web commands that publish the game: generate-mail (prepare, show and store
// the players' mail, then hand it to the mail transfer agent) and generate-pages
// (the news run and the list pages). Both are the umpire's only.
#include "web/umpirecgi.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/AsciiCase.h"
#include "base/Clock.h"
#include "base/ProgramRun.h"
#include "base/Tools.h"
#include "cgi/CheckBox.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/Exception.h"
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
#include "web/MailAgent.h"
#include "web/PagesAddress.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const char* const umpirecgi::kSendmailVariable = "VANTREL_SENDMAIL";
const char* const umpirecgi::kSendmail = "/usr/sbin/sendmail";

namespace {

// The wall clock's date and time, "yyyyMMdd-HHmmss" in the local time zone.
std::string wallClockStamp() {
  const time_t seconds = static_cast<time_t>(Clock::currentTimeMillis() / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Beside each batch until it is sent: what making its messages changed
// (MailFlags), so that a message not delivered can have it undone.
std::string flagsFile(const std::string& batch) { return MailBatchFile::flagsPath(batch); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether a batch of this name was made before or is being made: the batch
// itself, its record of mail flags (or the record waiting while the batch is
// made), or the batch renamed once sent. Such a name is never used again, so no
// batch, sent or not, is ever replaced.
bool batchNameTaken(const std::string& name) {
  return exists(name) || exists(name + ".sent") || exists(flagsFile(name)) ||
         exists(MailBatchFile::pendingPath(name));
}

std::string folderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash);
}

// Batches of the folder whose making was stopped (a killed request, a lost
// database) are finished or cleared before the folder's batches are looked at;
// the page names each one.
void recoverBatches(cgi::CGI& request, const std::string& folder) {
  const std::vector<std::string> lines = MailBatchFile::recover(folder);
  if (lines.empty()) return;
  request.out("<p>");
  for (const std::string& line : lines) request.out("   " + cgi::escapeHTML(line));
  request.out("</p>");
}

// Why the web server cannot read the batch `name` or its record; nullopt when it
// can. The console run as another user may have made them.
std::optional<std::string> unreadable(const std::string& name) {
  for (const std::string& path : {name, flagsFile(name)}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    const int error = errno;
    struct stat st {};
    std::string whose;
    if (::stat(path.c_str(), &st) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      whose = " (it belongs to user " + std::to_string(st.st_uid) + " and group " +
              std::to_string(st.st_gid) + ", mode " + mode + "; the web server runs as user " +
              std::to_string(::geteuid()) + ")";
    }
    return "The mail file '" + path + "' cannot be read by the web server: " +
           std::strerror(error) + whose + ".";
  }
  return std::nullopt;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A batch that must not be sent, or nothing to send in it: the line that says so;
// nullopt for a batch that can be sent. `batch` is the file's text once read.
std::optional<std::string> unsendable(const std::string& name, std::string* batch = nullptr) {
  if (!exists(flagsFile(name)))
    return "The mail file '" + name + "' has no record of its mail flags beside it ('" +
           flagsFile(name) +
           "'): its making did not finish, so what it holds may never have been stored, and it "
           "is not sent.";
  if (std::optional<std::string> why = unreadable(name)) return why;
  const std::string text = fileText(name);
  if (mailagent::recipientsOf(text).empty())
    return "The mail file '" + name + "' holds no message: there is nothing to send.";
  if (batch) *batch = text;
  return std::nullopt;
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

// The kinds of file the web server hands to anyone who asks, whatever folder of
// the game they are in.
constexpr const char* kServedExtensions[] = {"css",  "png", "gif", "jpg", "jpeg", "ico",
                                             "html", "htm", "xml", "xsl", "js",   "cgi"};

// A batch holds every player's details and password: it must never lie where the
// web server would hand it out, under a served extension or in the pages folder.
void refuseServed(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
    const std::string extension = asciiLower(base.substr(dot + 1));
    for (const char* served : kServedExtensions) {
      if (extension == served)
        throw IOException("The mail file '" + name + "' ends in '." + extension +
                          "', a kind of file the web server serves; choose another name.");
    }
  }
  // The pages are written to "path-to-pages" followed by their names, so they land
  // in the folder part of that setting.
  const std::string pages = Config::getConfig("vanilla", "path-to-pages").value_or("");
  const size_t cut = pages.rfind('/');
  namespace fs = std::filesystem;
  std::error_code ignored;
  std::string pagesFolder =
      fs::weakly_canonical(cut == std::string::npos ? "." : pages.substr(0, cut + 1), ignored)
          .string();
  while (pagesFolder.size() > 1 && pagesFolder.back() == '/') pagesFolder.pop_back();
  if (within(fs::weakly_canonical(name, ignored).string(), pagesFolder))
    throw IOException("The mail file '" + name +
                      "' lies in the pages folder, which the web server serves; choose a name "
                      "outside it.");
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
  refuseServed(name);
  return name;
}

// config.xml, the program and its library share the folder with the mail files:
// a mistyped name must neither replace one of them with a batch nor hand it to
// the mail transfer agent. A batch file is empty, begins with "MAIL FROM:", or is
// the console's batch of no message: one line feed.
bool holdsOtherThanMail(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;  // nothing there yet
  if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  std::ifstream in(name, std::ios::binary);
  std::string start(10, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  return !start.empty() && start != "MAIL FROM:" && start != "\n";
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

void sendForm(cgi::CGI& request, const std::string& output) {
  HTMLForm form("umpire.cgi?generate-mail", "Send Emails");
  form.addField(new cgi::HiddenField("pass", "3"));
  form.addField(new cgi::HiddenField("output", output));
  form.display(request);
}

// The refusal of a name a batch had before. A batch not yet sent is offered for
// sending: the form that made it may have been posted again (Reload), and its
// players' flags were stored with it, so no new batch would hold them.
void refuseTakenName(cgi::CGI& request, const std::string& output) {
  const std::string name = "The mail file '" + output + "'";
  if (holdsOtherThanMail(output))
    throw IOException(name + " would replace a file that is not a mail file; choose another name.");
  if (exists(output + ".sent") && !exists(output))
    throw IOException(name + " was sent already (it is now '" + output +
                      ".sent'); choose another name.");
  if (!exists(output)) {
    const std::string there =
        exists(flagsFile(output)) ? flagsFile(output) : MailBatchFile::pendingPath(output);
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

void sendHead(cgi::CGI& request) {
  request.out("<h3>Send Emails to Players</h3>");
  request.out("<p>");
}

// The players of the batch `sent` whose message was not delivered get back what
// making it changed (MailFlags), in one transaction, so that the next Generate
// Mail holds them again; the page names them. `record` is the batch's record.
void giveFlagsBack(cgi::CGI& request, const std::string& flags, const MailFlags::Record& record,
                   const std::vector<size_t>& missed, std::vector<std::string>& names) {
  std::string failure;
  try {
    std::vector<const MailFlags::Message*> undone;
    for (size_t i : missed) undone.push_back(&record.messages[i]);
    MailFlags::undo(undone);
    ::unlink(flags.c_str());
  } catch (const std::exception& e) {
    failure = Exception::messageOf(e).value_or("an unknown failure");
  }
  request.out("<p>");
  if (failure.empty())
    request.out(
        "   These players' emails were not delivered. Their mail flags were given back, "
        "so the next Generate Mail includes them again:");
  else
    request.out(
        "   These players' emails were not delivered, and their mail flags could not be "
        "given back (" +
        cgi::escapeHTML(failure) + "): only a forced Generate Mail reaches them now:");
  request.out("</p>");
  request.out("<ul>");
  for (const std::string& name : names) request.out("   <li>" + cgi::escapeHTML(name) + "</li>");
  request.out("</ul>");
}

// The first name after `output` that no batch has had: "NAME-again", then
// "NAME-again-2" and so on.
std::string againName(const std::string& output) {
  const std::string base = output + "-again";
  std::string name = base;
  for (int n = 2; batchNameTaken(name); n++) name = base + "-" + std::to_string(n);
  return name;
}

// The messages of the umpire's own batch (forced, or with a text) that were not
// delivered, kept as they are in a new batch with their records, which the page
// offers for sending: a Generate Mail would not make them again. The name of the
// new batch, or nullopt (and `failure` set) when it cannot be made.
std::optional<std::string> keepForSending(const std::string& output, const std::string& batch,
                                          const MailFlags::Record& record,
                                          const std::vector<size_t>& missed,
                                          std::string& failure) {
  const std::vector<std::string> messages = mailagent::messagesOf(batch);
  if (messages.size() != record.messages.size()) {
    failure = "the batch's last message is cut short";
    return std::nullopt;
  }
  MailFlags::Record kept{true, "", {}};
  std::string text;
  for (size_t i : missed) {
    text += messages[i];
    kept.messages.push_back(record.messages[i]);
  }
  try {
    const std::string name = againName(output);
    // Nothing new to commit: the flags stay as they are, with the new batch.
    MailBatchFile::store(name, text, MailBatchFile::Placing::kNew, false, [&] { return kept; });
    ::unlink(flagsFile(output).c_str());
    return name;
  } catch (const std::exception& e) {
    failure = Exception::messageOf(e).value_or("an unknown failure");
    return std::nullopt;
  }
}

// What becomes of the messages of the batch `output` (now `sent`) that were not
// delivered: kept for sending again as they are, or their flags given back.
void settleUndelivered(cgi::CGI& request, const std::string& output, const std::string& batch,
                       const std::vector<std::string>& recipients,
                       const std::vector<bool>& delivered) {
  const std::string flags = flagsFile(output);
  std::vector<size_t> missed;
  for (size_t i = 0; i < recipients.size(); i++)
    if (!delivered[i]) missed.push_back(i);
  if (missed.empty()) {
    ::unlink(flags.c_str());
    return;
  }
  std::vector<std::string> names;
  for (size_t i : missed) names.push_back("<" + recipients[i] + ">");
  std::optional<MailFlags::Record> record;
  std::string failure;
  std::ifstream in(flags, std::ios::binary);
  if (!in) {
    failure = "no record of them was kept with this batch";
  } else {
    // The page must still say who missed out when this fails; the failure is
    // named on it instead of ending the request.
    try {
      record = MailFlags::read(fileText(flags));
      if (record->messages.size() != recipients.size())
        throw IOException("its record in '" + flags + "' does not match the batch");
      for (size_t k = 0; k < missed.size(); k++) names[k] = record->messages[missed[k]].who;
    } catch (const std::exception& e) {
      failure = Exception::messageOf(e).value_or("an unknown failure");
      record.reset();
    }
  }
  const auto list = [&] {
    request.out("<ul>");
    for (const std::string& name : names) request.out("   <li>" + cgi::escapeHTML(name) + "</li>");
    request.out("</ul>");
  };
  if (!record) {
    request.out("<p>");
    request.out(
        "   These players' emails were not delivered, and their mail flags could not be "
        "given back (" +
        cgi::escapeHTML(failure) + "): only a forced Generate Mail reaches them now:");
    request.out("</p>");
    return list();
  }
  if (!record->keep) return giveFlagsBack(request, flags, *record, missed, names);
  if (const std::optional<std::string> again =
          keepForSending(output, batch, *record, missed, failure)) {
    request.out("<p>");
    request.out("   These players' emails were not delivered. They are kept as they were, "
                "with this batch's own text, in the new batch '" +
                cgi::escapeHTML(*again) +
                "', which has not been sent; their mail flags stay with it. Send it when the "
                "mail transfer agent works again:");
    request.out("</p>");
    list();
    sendForm(request, *again);
    return;
  }
  request.out("<p>");
  request.out("   These players' emails were not delivered, and could not be kept for sending "
              "again (" +
              cgi::escapeHTML(failure) +
              "). Their mail flags were given back instead: the next Generate Mail holds those of "
              "them who still need mail, without this batch's own text.");
  request.out("</p>");
  giveFlagsBack(request, flags, *record, missed, names);
}

void sendMail(cgi::CGI& request, const ParamMap& params) {
  const std::string output = mailFile(web::textOf(params, "output").value_or("email"), false);
  recoverBatches(request, folderOf(output));
  // A sent batch is renamed to this; the rename is the mark, and being atomic it
  // lets only one of two posts of the same form (a double click, the browser's
  // back button) send it.
  const std::string sent = output + ".sent";
  const auto alreadySent = [&] {
    sendHead(request);
    request.out("   The emails in '" + cgi::escapeHTML(output) +
                "' have been sent already (the file is now '" + cgi::escapeHTML(sent) +
                "'); they were not sent again.");
    request.out("</p>");
  };
  const auto taken = [&] {
    struct stat st {};
    return ::lstat(output.c_str(), &st) != 0 && ::lstat(sent.c_str(), &st) == 0;
  };
  if (taken()) return alreadySent();
  try {
    mailFile(output, true);
  } catch (const IOException&) {
    if (taken()) return alreadySent();  // the other post renamed it meanwhile
    throw;
  }
  if (holdsOtherThanMail(output))
    throw IOException("The mail file '" + output + "' is not a mail file.");
  std::string batch;
  if (const std::optional<std::string> why = unsendable(output, &batch)) {
    if (taken()) return alreadySent();
    throw IOException(*why);
  }
  if (::rename(output.c_str(), sent.c_str()) != 0) {
    if (errno == ENOENT) return alreadySent();
    throw IOException("The mail file '" + output +
                      "' cannot be marked as sent: " + std::strerror(errno));
  }
  const std::vector<std::string> recipients = mailagent::recipientsOf(batch);
  const int messages = static_cast<int>(recipients.size());

  const char* configured = std::getenv(umpirecgi::kSendmailVariable);
  const std::string program = configured && *configured ? configured : umpirecgi::kSendmail;
  // Asked first, so that its records are read from where this send begins.
  const mailagent::AgentRecords records = mailagent::agentRecords(program);
  // "-v" makes the agent report every message it takes in and delivers, which the
  // page counts against the batch.
  const ProgramRun run = runProgram({program, "-v", "-bS"}, sent);
  // The server's error log keeps what the agent said (an unprivileged Exim also
  // writes its log lines there); the page shows it when not all went out.
  if (!run.errors.empty()) std::cerr << run.errors << std::flush;
  if (!run.started) ::rename(sent.c_str(), output.c_str());  // nothing went out: send it later
  mailagent::AgentCount count = mailagent::countAgentLog(run.errors, recipients);
  if (run.started && !run.succeeded()) mailagent::countAgentRecords(records, recipients, count);
  const bool allDelivered =
      run.succeeded() && count.accepted == messages && count.delivered == messages;

  sendHead(request);
  if (allDelivered) {
    request.out("   Email sent.");
  } else if (!run.started) {
    request.out("   No email was sent: the mail transfer agent " + cgi::escapeHTML(program) +
                " could not be started.");
  } else if (!run.succeeded()) {
    request.out("   The mail transfer agent " + cgi::escapeHTML(program) +
                " failed with exit status " + std::to_string(run.status) +
                ": some or all of the emails were not sent.");
  } else {
    request.out(
        "   Not every email was delivered: some wait in the mail transfer agent's queue "
        "or were refused.");
  }
  if (run.started) {
    request.out("   Messages in the batch: " + std::to_string(messages) +
                "; accepted by the mail transfer agent: " + std::to_string(count.accepted) +
                "; delivered: " + std::to_string(count.delivered) + ".");
    request.out("   The batch is kept as '" + cgi::escapeHTML(sent) +
                "' and will not be sent again.");
  }
  request.out("</p>");
  // Delivering a message and logging it are two steps of the agent's: one stopped
  // between them (killed, say) has delivered a message its log never names. Only
  // the message it was busy with can be such a one: the last it took in.
  const int busy = count.accepted - 1;
  if (!run.succeeded() && run.started && busy >= 0 && busy < messages &&
      !count.deliveredEach[busy]) {
    request.out("<p>");
    request.out("   The mail transfer agent stopped while it delivered the message to " +
                cgi::escapeHTML(recipients[busy]) +
                ": it may have arrived all the same, and it is sent again with the rest that "
                "was not delivered.");
    request.out("</p>");
  }
  if (run.started) settleUndelivered(request, output, batch, recipients, count.deliveredEach);
  if (!allDelivered) {
    // Stay on this page, so the umpire can read what went wrong. The agent's own
    // log lines (Exim's complaint that it runs unprivileged among them) are for
    // the count and the server's log, not for the umpire.
    const std::string said = mailagent::withoutLogLines(run.errors);
    if (!said.empty()) {
      request.out("<p>");
      request.out("   It said:");
      request.out("</p>");
      request.out("<pre>");
      request.out(cgi::escapeHTML(said));
      request.out("</pre>");
    }
    return;
  }
  web::refresh(request, "2; URL=umpire.cgi");
}

}  // namespace

void umpirecgi::generateMail(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::string stage = web::textOf(params, "pass").value_or("");
  if (stage == "2") {
    prepareMail(request, plugins, params);
  } else if (stage == "3") {
    sendMail(request, params);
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
