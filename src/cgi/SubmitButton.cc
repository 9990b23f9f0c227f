/*
 * Prints a submit input under its escaped name, with its escaped label doubling as the posted
 * value.
 */
#include "cgi/SubmitButton.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

SubmitButton::SubmitButton(std::string name, std::string text)
    : Field(std::move(name), std::move(text)) {}

std::string SubmitButton::print() {
  return "<input type='submit' name='" + escapeHTML(name) + "' value='" + escapeHTML(label) +
         "' />";
}

}  // namespace brackle::cgi
