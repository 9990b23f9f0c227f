// The web program's error page: every failure of a request, in the site's own
// frame (the head and foot of every page), with a status that fits (400 input the
// program will not take, 405 a method it does not answer, 413 a body too large,
// 503 a database it cannot reach, 500 anything else) and one line that says what
// happened, whether anything was stored, and what to do. It never shows an error's
// kind or SQL text: those go to standard error, the web server's log. Ends the
// process with status 1; a text over its limit posted from the user's own form
// gets that form again instead (umpirecgi::formAgainOverLimit), with status 0.
#pragma once

#include <exception>
#include <ostream>
#include <string>

#include "cgi/CGIErrorHandler.h"
#include "cgi/DefaultErrorHandler.h"

namespace oxmere {

class umpirecgi;

class ErrorPage : public brackle::cgi::CGIErrorHandler {
 public:
  // What the page says about one failure.
  struct Answer {
    std::string status;  // the status line's value, "503 Service Unavailable"
    std::string title;   // the page's title
    std::string line;    // the one line, as text (escaped when written)
  };
  // `request` writes the page in its frame; `out` is its output, for the plain
  // page should the frame itself fail.
  ErrorPage(umpirecgi& request, std::ostream& out);
  [[noreturn]] void print(bool headers_sent, const std::exception& failure) override;

  // The answer to `failure` of a request that `posted` a form, for a user who is
  // the umpire or not (only the umpire is shown the messages of the program's own
  // failures).
  static Answer answerFor(const std::exception& failure, bool posted, bool umpire);
  // What the request has changed, or left as it was, outside the database (which
  // set of pages is served), said on its error page in place of "Nothing was
  // stored."; empty for nothing of the kind.
  static void setOutcome(const std::string& sentence);

 private:
  umpirecgi& request;
  brackle::cgi::DefaultErrorHandler plain;
};

}  // namespace oxmere
