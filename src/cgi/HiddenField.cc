/*
 * Prints a hidden input with its name and value escaped into double-quoted attributes, so the
 * value posts back unchanged.
 */
#include "cgi/HiddenField.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

HiddenField::HiddenField(std::string name, std::string value)
    : Field(std::move(name), ""), value(std::move(value)) {}

std::string HiddenField::print() {
  return "<input type=\"hidden\" name=\"" + escapeHTML(name) + "\" value=\"" + escapeHTML(value) +
         "\" />";
}

}  // namespace brackle::cgi
