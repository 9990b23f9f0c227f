/*
 * Renders a check box as one input element with its name HTML-escaped; a ticked box also carries
 * the checked attribute.
 */
#include "cgi/CheckBox.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

CheckBox::CheckBox(std::string name, std::string label, bool checked)
    : Field(std::move(name), std::move(label)), checked(checked) {}

std::string CheckBox::print() {
  return "<input type='checkbox' name='" + escapeHTML(name) + "'" +
         (checked ? " checked='checked'" : "") + " />";
}

}  // namespace brackle::cgi
