/*
 * Prints a password input whose name and preset value are escaped into single-quoted attributes.
 */
#include "cgi/Password.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

Password::Password(std::string name, std::string label, std::string def)
    : Field(std::move(name), std::move(label)), defval(std::move(def)) {}

std::string Password::print() {
  return "<input type='password' name='" + escapeHTML(name) + "' value='" + escapeHTML(defval) +
         "' />";
}

}  // namespace brackle::cgi
