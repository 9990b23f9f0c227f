// The addresses a rendered HTML page holds, read the way a browser reads them:
// every attribute of every tag, character references expanded, and the scheme
// taken after tabs, line breaks, blanks and controls are dropped. For tests that
// no page carries an address that runs script.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace testsupport {

// `text` with the character references of HTML attribute values expanded: the
// numeric ones and the few named ones an XSLT processor writes.
inline std::string expandReferences(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text.find(';', i);
    if (text[i] != '&' || end == std::string::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string name = text.substr(i + 1, end - i - 1);
    unsigned long code = 0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      code = std::stoul(name.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
    } else if (name == "amp") {
      code = '&';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name == "Tab") {
      code = '\t';
    } else if (name == "NewLine") {
      code = '\n';
    } else if (name == "colon") {
      code = ':';
    } else {
      out += text[i];
      continue;
    }
    // Only the ASCII ones matter for a scheme; others stand as a marker.
    out += code < 0x80 ? static_cast<char>(code) : '?';
    i = end;
  }
  return out;
}

// The attribute values of every tag of `html`, expanded.
inline std::vector<std::string> attributeValues(const std::string& html) {
  std::vector<std::string> values;
  size_t i = 0;
  auto space = [&html](size_t at) {
    return at < html.size() && std::isspace(static_cast<unsigned char>(html[at]));
  };
  while ((i = html.find('<', i)) != std::string::npos) {
    ++i;
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    while (i < html.size() && !space(i) && html[i] != '>' && html[i] != '/') ++i;  // the name
    while (i < html.size() && html[i] != '>') {
      if (space(i) || html[i] == '/') {
        ++i;
        continue;
      }
      while (i < html.size() && !space(i) && html[i] != '=' && html[i] != '>') ++i;
      while (space(i)) ++i;
      if (i >= html.size() || html[i] != '=') continue;
      ++i;
      while (space(i)) ++i;
      std::string value;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const size_t close = html.find(html[i], i + 1);
        value = html.substr(i + 1, close - i - 1);
        i = close == std::string::npos ? html.size() : close + 1;
      } else {
        const size_t start = i;
        while (i < html.size() && !space(i) && html[i] != '>') ++i;
        value = html.substr(start, i - start);
      }
      values.push_back(expandReferences(value));
    }
  }
  return values;
}

// The values among them that a browser would follow as a javascript:, vbscript:
// or data: address.
inline std::vector<std::string> scriptAddresses(const std::string& html) {
  std::vector<std::string> found;
  for (const std::string& value : attributeValues(html)) {
    std::string bare;
    for (char c : value) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u > 0x20 && u != 0x7F) bare += static_cast<char>(std::tolower(u));
    }
    for (const char* scheme : {"javascript:", "vbscript:", "data:"})
      if (bare.rfind(scheme, 0) == 0) found.push_back(value);
  }
  return found;
}

}  // namespace testsupport
