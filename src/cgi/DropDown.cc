/*
 * Renders a select element from a list of option texts. A default, given as a text or as a
 * position that is turned into its text, marks each option equal to it selected. Indexed options
 * post their position instead of their text.
 */
#include "cgi/DropDown.h"

#include "cgi/HtmlEscape.h"
#include "exceptions/Exception.h"

namespace brackle::cgi {

DropDown::DropDown(std::string name, std::string label, std::vector<std::string> values,
                   std::optional<std::string> def, bool indexed)
    : Field(std::move(name), std::move(label)),
      values(std::move(values)),
      defval(std::move(def)),
      indexed(indexed) {}

DropDown::DropDown(std::string name, std::string label, std::vector<std::string> values,
                   int defIndex, bool indexed)
    : Field(std::move(name), std::move(label)), values(std::move(values)), indexed(indexed) {
  // A negative index passes this check and leaves no default. For example, a defIndex of 3 with
  // three values throws.
  if (defIndex >= static_cast<int>(this->values.size()))
    throw oxmere::Exception("Drop-down \"" + this->name + "\": default " +
                            std::to_string(defIndex) + " is not one of its " +
                            std::to_string(this->values.size()) + " options");
  if (defIndex >= 0) defval = this->values[static_cast<size_t>(defIndex)];
}

std::string DropDown::options() const {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    out += indexed ? "   <option value='" + std::to_string(i) + "'" : "   <option";
    // Options are matched by text, so every duplicate of the default text is selected.
    out += defval && values[i] == *defval ? " selected='selected'>" : ">";
    out += escapeHTML(values[i]) + "</option>\n";
  }
  return out + "</select>\n";
}

std::string DropDown::print() { return "<select name='" + escapeHTML(name) + "'>\n" + options(); }

}  // namespace brackle::cgi
