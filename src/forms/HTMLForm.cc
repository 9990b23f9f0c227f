/*
 * Wraps the toolkit's form so that every field added is also noted in a FormLayout. The layout's
 * bytes are signed into a hidden token field when the form is first displayed. The constructor
 * adds hidden log-in and time fields, which the layout skips. confirmedOrAsk builds one of these
 * forms holding only a confirm button.
 */
#include "forms/HTMLForm.h"

#include "base/Tools.h"
#include "cgi/CGI.h"
#include "cgi/HiddenField.h"
#include "plugin/WebRequestState.h"

namespace oxmere {

HTMLForm::HTMLForm(std::string target, std::string submitlabel)
    : brackle::cgi::HTMLForm(target, submitlabel),
      command(commandOf(target)),
      layout(std::move(submitlabel)) {
  using brackle::cgi::HiddenField;
  // With environment access the log-in travels in cookies and the form carries none.
  if (!brackle::cgi::CGI::canGET()) {
    if (!WebRequestState::authuser.empty())
      addField(new HiddenField("authuser", WebRequestState::authuser));
    if (!WebRequestState::authpw.empty())
      addField(new HiddenField("authpw", WebRequestState::authpw));
  }
  if (WebRequestState::customnowtime)
    addField(new HiddenField("nowtime", Tools::formatTime(Tools::getNowTime())));
}

void HTMLForm::addField(brackle::cgi::Field* field) {
  layout.add(*field);
  brackle::cgi::HTMLForm::addField(field);
}

void HTMLForm::display(brackle::cgi::CGI& request) {
  // Made once, so a form shown twice carries one mark.
  if (!tokenAdded && !command.empty()) {
    // A target naming no command, or an empty token, adds no token field. tokenAdded is set either
    // way, so a later display does not try again.
    const std::string token = WebRequestState::formToken(command, layout.bytes());
    if (!token.empty())
      brackle::cgi::HTMLForm::addField(
          new brackle::cgi::HiddenField(WebRequestState::kFormTokenField, token));
  }
  tokenAdded = true;
  brackle::cgi::HTMLForm::display(request);
}

std::string HTMLForm::commandOf(const std::string& target) {
  const size_t query = target.find('?');
  if (query == std::string::npos) return "";
  // Takes the text after "?" up to the first "," or "&", or to the end of the target. For example,
  // "umpire.cgi?x=1" yields "x=1" here, which the check below turns into "".
  const std::string key = target.substr(query + 1, target.find_first_of(",&", query) - query - 1);
  // "?name=value" names a variable, not a command.
  return key.find('=') == std::string::npos ? key : "";
}

bool HTMLForm::confirmedOrAsk(brackle::cgi::CGI& request, const ParamMap& params,
                              const std::string& command, const std::string& button,
                              const std::string& explanation) {
  auto posted = params.find("confirm");
  if (posted != params.end()) {
    const auto* text = std::get_if<std::string>(&posted->second);
    // Only a posted text exactly "true" confirms.
    if (text && *text == "true") return true;
  }
  request.out("<p>");
  request.out("   " + explanation);
  request.out("</p>");
  // The form posts back to the same command, so it carries that command's token.
  HTMLForm form("umpire.cgi?" + command, button);
  form.addField(new brackle::cgi::HiddenField("confirm", "true"));
  form.display(request);
  return false;
}

}  // namespace oxmere
