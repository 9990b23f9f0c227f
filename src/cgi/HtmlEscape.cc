/*
 * Both escapers pass the text to the shared whole-text escaper with apostrophes escaped too, so
 * single-quoted attributes hold.
 */
#include "cgi/HtmlEscape.h"

#include "base/Tools.h"

namespace brackle::cgi {

std::string escapeHTML(const std::string& text) {
  return oxmere::Tools::escapeWhole(text, /*apostrophe=*/true);
}

void appendEscapedHTML(std::string& out, const std::string& text) {
  oxmere::Tools::appendEscapedWhole(out, text, /*apostrophe=*/true);
}

}  // namespace brackle::cgi
