#include "web/ErrorPage.h"

#include <cstdlib>

#include "cgi/CGI.h"
#include "cgi/HtmlEscape.h"
#include "cgi/NativeEnvironment.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/NotSerialisedEntityException.h"
#include "exceptions/NumberFormatException.h"
#include "exceptions/TextLimitException.h"
#include "exceptions/TimeParseException.h"
#include "plugin/WebRequestState.h"
#include "store/DatabaseBackend.h"
#include "web/umpirecgi.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

template <class Kind>
bool is(const std::exception& failure) {
  return dynamic_cast<const Kind*>(&failure) != nullptr;
}

// The failure's message as a sentence: with its full stop.
std::string messageOf(const std::exception& failure) {
  std::string message = Exception::messageOf(failure).value_or("");
  if (!message.empty() && message.find_last_of(".!?") != message.size() - 1) message += ".";
  return message;
}

// The text a parse error quotes ("Unparseable date: "zz"" gives "zz"), in quotes.
std::string quotedPart(const std::string& message) {
  const size_t open = message.find('"'), close = message.rfind('"');
  if (open == std::string::npos || close <= open) return "\"" + message + "\"";
  return message.substr(open, close - open + 1);
}

// ErrorPage::setOutcome's sentence.
std::string outcome;

// Whether anything of the request may be stored already, and what to do about
// what the user typed.
std::string stored(bool posted) {
  const std::string beyond = outcome.empty() ? "" : " " + outcome;
  if (DatabaseBackend::storedAny())
    return " Part of the request may be stored already: look before you send it again." + beyond;
  if (!beyond.empty()) return beyond;
  return posted ? " Nothing was stored." : "";
}

std::string goBack(bool posted) {
  return posted ? " Go back to change what you typed, and send it again." : "";
}

}  // namespace

void ErrorPage::setOutcome(const std::string& sentence) { outcome = sentence; }

ErrorPage::ErrorPage(umpirecgi& request, std::ostream& out) : request(request), plain(out) {}

ErrorPage::Answer ErrorPage::answerFor(const std::exception& failure, bool posted, bool umpire) {
  using Status = cgi::DefaultErrorHandler;
  const std::string kBadRequest = Status::kBadRequest;
  const std::string kServerError = Status::kServerError;
  // The toolkit's own kinds get the toolkit's status.
  const std::string status = Status::statusOf(failure);
  if (status == Status::kMethodNotAllowed)
    return {status, "Method Not Allowed", messageOf(failure)};
  if (status == Status::kContentTooLarge)
    return {
        status, "Request Too Large",
        messageOf(failure) + " Nothing was read or stored: go back, and shorten the longest text."};
  if (status == kBadRequest)
    return {status, "Input Refused", messageOf(failure) + stored(posted) + goBack(posted)};
  // A statement that failed, however the failure was passed on (the state
  // builders wrap it in a kind of their own): the server's own number says why.
  switch (DatabaseBackend::failure()) {
    case DatabaseBackend::Failure::kUnavailable:
      return {"503 Service Unavailable", "Database Unavailable",
              "The game's database cannot be reached just now." + stored(posted) +
                  (posted ? " Go back to keep what you typed, and send it again in a few minutes."
                          : " Please try again in a few minutes.")};
    case DatabaseBackend::Failure::kRefusedValue:
      return {kBadRequest, "Input Refused",
              "The database refused a value of this request as too long or not valid text." +
                  stored(posted) + goBack(posted)};
    case DatabaseBackend::Failure::kOther:
      return {kServerError, "Request Failed",
              "The database could not carry out this request." + stored(posted) +
                  " The details are in the server's log."};
    case DatabaseBackend::Failure::kNone:
      break;
  }
  if (is<TimeParseException>(failure))
    return {kBadRequest, "Input Refused",
            quotedPart(messageOf(failure)) +
                " is not a time: write it as d-M-yyyy H:mm:ss, for example 1-6-2026 14:05:00." +
                stored(posted) + goBack(posted)};
  if (is<NumberFormatException>(failure))
    return {kBadRequest, "Input Refused",
            quotedPart(messageOf(failure)) +
                " is not a number this program can take: record numbers are whole numbers from 1 "
                "to 2147483647." +
                stored(posted)};
  // No statement failed: the request named a record that is not there.
  if (is<AssassinSQLException>(failure) || is<NotSerialisedEntityException>(failure)) {
    const std::string message = messageOf(failure);
    return {kBadRequest, "Input Refused",
            (message.empty() ? "The request names a record that does not exist." : message) +
                stored(posted)};
  }
  // The program's own failures name the object and the cause (a page that did not
  // render, a configuration it cannot read): worth the umpire's reading, not a
  // player's.
  const std::string message = messageOf(failure);
  if (umpire && is<Exception>(failure) && !message.empty())
    return {kServerError, "Request Failed", "The request failed: " + message + stored(posted)};
  return {kServerError, "Request Failed",
          "The request could not be completed." + stored(posted) +
              " The details are in the server's log."};
}

void ErrorPage::print(bool headers_sent, const std::exception& failure) {
  cgi::DefaultErrorHandler::log(failure);
  // Without the environment every request is a posted form.
  const bool posted =
      !cgi::CGI::canGET() || cgi::NativeEnvironment::get("REQUEST_METHOD") == "POST";
  const Answer answer = answerFor(failure, posted, WebRequestState::isRootUser());
  // A text over its limit loses nothing that was typed: the form comes back, as it
  // does for text the pages cannot hold.
  if (is<TextLimitException>(failure)) {
    try {
      if (!headers_sent && request.formAgainOverLimit(messageOf(failure))) {
        request.flush();
        std::exit(0);
      }
    } catch (const std::exception&) {
      // The error page below says what happened.
    }
  }
  // An acting time that could not be read must not be shown, or carried on by the
  // back link, as if it were one.
  if (is<TimeParseException>(failure)) WebRequestState::customnowtime = false;
  try {
    if (!headers_sent) {
      request.header("Status", answer.status);
      if (answer.status == cgi::DefaultErrorHandler::kMethodNotAllowed)
        request.header("Allow", "GET, HEAD, POST");
      request.header("Content-Type", "text/html; charset=UTF-8");
      request.sendHTMLHeader(answer.title);
    }
    // After an early flush (a page of many megabytes streaming out) the status is
    // gone; the line still ends the page.
    request.out("<p>");
    request.out("   " + cgi::escapeHTML(answer.line));
    request.out("</p>");
    request.sendHTMLFooter();
    request.flush();
  } catch (const std::exception&) {
    // The frame itself failed: the plain page, which needs nothing of the game.
    plain.print(headers_sent, failure);
  }
  std::exit(1);
}

}  // namespace oxmere
