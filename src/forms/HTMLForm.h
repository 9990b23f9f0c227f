// The system's form: the toolkit's form that also carries what must travel to the
// next request. Without environment access (no cookies) it carries the log-in in
// hidden fields "authuser" and "authpw"; when the request chose its own acting
// time it carries that in a hidden "nowtime"; whenever someone is logged in it
// carries the form token for the command its target names (the first value after
// "?"), without which the road runs no command with posted values. Every web form
// of the system is one, so every form gets its token here and nowhere else. The
// token is made when the form is first displayed: it holds the form's one-time
// mark and its layout (FormLayout), so all fields must be added by then.
#pragma once

#include <string>

#include "cgi/CGI.h"
#include "cgi/HTMLForm.h"
#include "forms/FormLayout.h"
#include "plugin/Command.h"

namespace oxmere {

class HTMLForm : public brackle::cgi::HTMLForm {
 public:
  HTMLForm(std::string target, std::string submitlabel);

  void addField(brackle::cgi::Field* field) override;
  void display(brackle::cgi::CGI& request) override;

  // The command key a target such as "umpire.cgi?edit-event,12" posts to
  // ("edit-event"); "" for a target that names none.
  static std::string commandOf(const std::string& target);

  // For a command that would act as soon as it is opened (a bare link could then
  // make it act): true when this request is the press of its one button, the
  // posted "confirm" that the road lets through only with the form's token;
  // otherwise writes `explanation` as a paragraph and a form holding just that
  // button, labelled `button`, and returns false.
  static bool confirmedOrAsk(brackle::cgi::CGI& request, const ParamMap& params,
                             const std::string& command, const std::string& button,
                             const std::string& explanation);

 private:
  // Set once, at construction
  std::string command;
  // Bookkeeping
  FormLayout layout;
  bool tokenAdded = false;
};

}  // namespace oxmere
