/*
 * Prints a one-line text input; the two shorter constructors delegate with no default, which
 * prints as an empty value, and a length of 0.
 */
#include "cgi/TextField.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

TextField::TextField(std::string name, std::string label)
    : TextField(std::move(name), std::move(label), std::nullopt, 0) {}

TextField::TextField(std::string name, std::string label, const std::optional<std::string>& def)
    : TextField(std::move(name), std::move(label), def, 0) {}

TextField::TextField(std::string name, std::string label, const std::optional<std::string>& def,
                     int length)
    : Field(std::move(name), std::move(label)), defval(def.value_or("")), length(length) {}

std::string TextField::print() {
  // Length 0 gives an empty string, so only the spaces around it remain; length 20 gives
  // size="20".
  const std::string size = length != 0 ? "size=\"" + std::to_string(length) + "\"" : "";
  return "<input type=\"text\" name=\"" + escapeHTML(name) + "\" value=\"" + escapeHTML(defval) +
         "\" " + size + " />";
}

}  // namespace brackle::cgi
