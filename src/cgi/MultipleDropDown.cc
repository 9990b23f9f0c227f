/*
 * Opens a multiple select whose size is the number of values, so all show, then appends options().
 */
#include "cgi/MultipleDropDown.h"

#include "cgi/HtmlEscape.h"

namespace brackle::cgi {

std::string MultipleDropDown::print() {
  return "<select name='" + escapeHTML(name) + "' multiple='multiple' size='" +
         std::to_string(values.size()) + "'>\n" + options();
}

}  // namespace brackle::cgi
