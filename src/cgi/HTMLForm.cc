#include "cgi/HTMLForm.h"

#include "cgi/DisplayField.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

HTMLForm::HTMLForm(std::string target, std::string submitlabel)
    : target(std::move(target)), submitlabel(std::move(submitlabel)) {}

void HTMLForm::addField(Field* field) { fields.emplace_back(field); }

void HTMLForm::display(CGI& request) {
  // The target can carry a request's positional values: escaped like any value.
  request.out("<form action='" + escapeHTML(target) + "' method='post'>");
  request.out("<table>");
  for (const auto& field : fields) {
    if (dynamic_cast<HiddenField*>(field.get())) continue;
    request.out("   <tr>");
    // Labels carry record texts (a question names its assassin): shown as text. A
    // display row is the program's own, text and label alike, and may carry markup.
    const bool display = dynamic_cast<DisplayField*>(field.get()) != nullptr;
    request.out("      <td>" + (display ? field->getLabel() : escapeHTML(field->getLabel())) +
                "</td>");
    request.out("      <td>" + field->print() + "</td>");
    request.out("   </tr>");
  }
  request.out("   <tr>");
  request.out("      <td colspan='2' style='text-align:center;'>");
  for (const auto& field : fields) {
    if (dynamic_cast<HiddenField*>(field.get())) request.out("         " + field->print());
  }
  request.out("         <input type='submit' name='submit' value='" + escapeHTML(submitlabel) +
              "' />");
  request.out("      </td>");
  request.out("   </tr>");
  request.out("</table>");
  request.out("</form>");
}

}  // namespace brackle::cgi
