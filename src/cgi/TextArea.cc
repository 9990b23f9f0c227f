#include "cgi/TextArea.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

TextArea::TextArea(std::string name, std::string label, const std::optional<std::string>& def)
    : TextArea(std::move(name), std::move(label), def, 30, 4) {}

TextArea::TextArea(std::string name, std::string label, const std::optional<std::string>& def,
                   int cols, int rows)
    : Field(std::move(name), std::move(label)), defval(def.value_or("")), cols(cols), rows(rows) {}

std::string TextArea::print() {
  // A browser drops one line break right after the opening tag: a text that starts
  // with one gets another, so it comes back whole.
  const bool breakFirst = !defval.empty() && (defval[0] == '\n' || defval[0] == '\r');
  const std::string lead = breakFirst ? "\n" : "";
  return "<textarea name='" + escapeHTML(name) + "' cols='" + std::to_string(cols) + "' rows='" +
         std::to_string(rows) + "'>" + lead + escapeHTML(defval) + "</textarea>";
}

}  // namespace brackle::cgi
