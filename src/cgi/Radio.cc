/*
 * Prints a radio input: an escaped name, no value attribute, and checked='checked' only when
 * constructed checked.
 */
#include "cgi/Radio.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

Radio::Radio(std::string name, std::string label, bool checked)
    : Field(std::move(name), std::move(label)), checked(checked) {}

std::string Radio::print() {
  return "<input type='radio' name='" + escapeHTML(name) + "'" +
         (checked ? " checked='checked'" : "") + " />";
}

}  // namespace brackle::cgi
