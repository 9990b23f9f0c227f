// The web pages' one escaper for text that came from a request or a record. Every
// '&' is escaped, entity-like text included, so what a field shows is exactly what
// the browser posts back.
#pragma once

#include <string>

namespace brackle::cgi {

// Safe as character data and inside single- or double-quoted attribute values:
// & < > " ' become entity references; the characters XML forbids are left out,
// so a form showing an older row that holds one posts back text the program
// takes; every other byte stays.
std::string escapeHTML(const std::string& text);
// The same appended to `out`.
void appendEscapedHTML(std::string& out, const std::string& text);

}  // namespace brackle::cgi
