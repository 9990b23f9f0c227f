// Reads the one form of a page the way a browser would submit it untouched: the
// hidden and text inputs with their values, text areas with their text, ticked
// check boxes as "on", each drop-down's selected option (the first one when none
// is marked; an option without a value posts its text), and the submit button;
// then lets a test change values and post it back.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "web/UmpireTest.h"

namespace oxmere {

class FormFields {
 public:
  explicit FormFields(const std::string& page) {
    static const std::regex action("<form action='([^']*)' method='post'>");
    static const std::regex hidden("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\"");
    static const std::regex text("<input type=\"text\" name=\"([^\"]*)\" value=\"([^\"]*)\"");
    static const std::regex box("<input type='checkbox' name='([^']*)'( checked='checked')? />");
    static const std::regex select("<select name='([^']*)'>");
    static const std::regex option("<option value='([^']*)'( selected='selected')?>");
    static const std::regex plainOption("<option( selected='selected')?>([^<]*)</option>");
    static const std::regex area("<textarea name='([^']*)'[^>]*>");
    static const std::regex submit("<input type='submit' name='submit' value='([^']*)' />");
    std::smatch m;
    size_t at = 0;
    std::string openSelect;
    std::vector<std::string> offered;
    std::string chosen;
    while (at < page.size()) {
      size_t end = page.find('\n', at);
      if (end == std::string::npos) end = page.size();
      const std::string line = page.substr(at, end - at);
      at = end + 1;
      if (std::regex_search(line, m, action)) target = unescape(m[1]);
      if (!openSelect.empty()) {
        if (std::regex_search(line, m, option)) {
          offered.push_back(unescape(m[1]));
          if (m[2].matched) chosen = offered.back();
        } else if (std::regex_search(line, m, plainOption)) {
          offered.push_back(unescape(m[2]));
          if (m[1].matched) chosen = offered.back();
        }
        if (line.find("</select>") != std::string::npos) {
          if (chosen.empty() && !offered.empty()) chosen = offered.front();
          if (!offered.empty()) fields.emplace_back(openSelect, chosen);
          openSelect.clear();
          offered.clear();
          chosen.clear();
        }
        continue;
      }
      if (std::regex_search(line, m, area)) {
        // The text runs to the closing tag, over lines; a browser drops one line
        // break right after the opening tag.
        const size_t start = at - line.size() - 1 + m.position(0) + m.length(0);
        const size_t close = page.find("</textarea>", start);
        std::string value = unescape(page.substr(start, close - start));
        if (!value.empty() && value.front() == '\n') value.erase(0, 1);
        fields.emplace_back(unescape(m[1]), value);
        at = page.find('\n', close);
        at = at == std::string::npos ? page.size() : at + 1;
      } else if (std::regex_search(line, m, hidden) || std::regex_search(line, m, text)) {
        fields.emplace_back(unescape(m[1]), unescape(m[2]));
      } else if (std::regex_search(line, m, box)) {
        if (m[2].matched) fields.emplace_back(unescape(m[1]), "on");
      } else if (std::regex_search(line, m, select)) {
        openSelect = unescape(m[1]);
        if (line.find("</select>") != std::string::npos) openSelect.clear();
      } else if (std::regex_search(line, m, submit)) {
        fields.emplace_back("submit", unescape(m[1]));
      }
    }
  }

  // The first value posted under `name`; "" when there is none.
  std::string get(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return "";
  }
  bool has(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return true;
    return false;
  }
  // Replaces the value of `name`, or adds it.
  void set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : fields)
      if (n == name) {
        v = value;
        return;
      }
    fields.emplace_back(name, value);
  }
  void remove(const std::string& name) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
  }
  // The form as sent with its submit button `label`: a browser posts only the
  // button pressed, where the page read holds every button the form offers.
  void press(const std::string& label) {
    remove("submit");
    fields.emplace_back("submit", label);
  }
  // The names posted, in page order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields) out.push_back(n);
    return out;
  }
  std::string body() const {
    std::string out;
    for (const auto& [n, v] : fields)
      out += (out.empty() ? "" : "&") + formEncode(n) + "=" + formEncode(v);
    return out;
  }
  // The query the form posts to ("umpire.cgi?update-state" gives "update-state").
  std::string query() const {
    const size_t q = target.find('?');
    return q == std::string::npos ? "" : target.substr(q + 1);
  }

  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;

 private:
  static std::string unescape(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
        {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
      bool replaced = false;
      for (const auto& [entity, plain] : kEntities) {
        const std::string e = entity;
        if (text.compare(i, e.size(), e) == 0) {
          out += plain;
          i += e.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out += text[i++];
    }
    return out;
  }
};

}  // namespace oxmere
