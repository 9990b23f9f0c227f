#include "cgi/HtmlEscape.h"

#include "base/Tools.h"

namespace brackle::cgi {

std::string escapeHTML(const std::string& text) {
  return oxmere::Tools::escapeWhole(text, /*apostrophe=*/true);
}

}  // namespace brackle::cgi
