#include "forms/HTMLForm.h"

#include "base/Tools.h"
#include "cgi/CGI.h"
#include "cgi/HiddenField.h"
#include "plugin/WebRequestState.h"

namespace oxmere {

HTMLForm::HTMLForm(std::string target, std::string submitlabel)
    : brackle::cgi::HTMLForm(std::move(target), std::move(submitlabel)) {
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

}  // namespace oxmere
