#include "web/MailSend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "base/Files.h"
#include "base/ProgramRun.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/Exception.h"
#include "exceptions/IOException.h"
#include "forms/HTMLForm.h"
#include "publish/MailBatchFile.h"
#include "publish/MailFlags.h"
#include "web/MailAgent.h"
#include "web/MailFiles.h"
#include "web/RequestValues.h"
#include "web/umpirecgi.h"

namespace oxmere {

const char* const umpirecgi::kSendmailVariable = "VANTREL_SENDMAIL";
const char* const umpirecgi::kSendmail = "/usr/sbin/sendmail";

namespace mailsend {

namespace cgi = brackle::cgi;

using mailfiles::batchNameTaken;
using mailfiles::fileText;
using mailfiles::flagsFile;
using mailfiles::holdsOtherThanMail;
using mailfiles::mailFile;
using mailfiles::recoverBatches;
using mailfiles::unsendable;

namespace {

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
                                          const std::vector<size_t>& missed, std::string& failure) {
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
    request.out(
        "   These players' emails were not delivered. They are kept as they were, "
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
  request.out(
      "   These players' emails were not delivered, and could not be kept for sending "
      "again (" +
      cgi::escapeHTML(failure) +
      "). Their mail flags were given back instead: the next Generate Mail holds those of "
      "them who still need mail, without this batch's own text.");
  request.out("</p>");
  giveFlagsBack(request, flags, *record, missed, names);
}

}  // namespace

void sendForm(cgi::CGI& request, const std::string& output) {
  HTMLForm form("umpire.cgi?generate-mail", "Send Emails");
  form.addField(new cgi::HiddenField("pass", "3"));
  form.addField(new cgi::HiddenField("output", output));
  form.display(request);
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

}  // namespace mailsend

}  // namespace oxmere
