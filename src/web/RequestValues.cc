/*
 * Checks and strips characters the pages cannot hold from request variables, reads text out of a
 * command's parameter map, and writes answers into the page. A parameter value is a variant: one
 * text, one record, or a list of items, and textOf and ticked look only at the first text. refresh
 * reads the log-in kept in WebRequestState to build a posting form when CGI::canGET is false, and
 * otherwise sets the Refresh header.
 */
#include "web/RequestValues.h"

#include "base/XmlChars.h"
#include "base/Tools.h"
#include "cgi/CGIHeaderSentException.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "plugin/WebRequestState.h"

namespace oxmere::web {

// The label of the button that refresh writes; the header declares it extern so other code can use
// the same label.
const char* const kContinueLabel = "Continue";

std::optional<std::string> unpublishableText(const brackle::cgi::Variables& POST,
                                             const brackle::cgi::Variables& GET) {
  // POST is scanned before GET, each in the Variables' own iteration order, so the first variable
  // that fails is the one named.
  for (const brackle::cgi::Variables* variables : {&POST, &GET}) {
    for (const auto& [name, value] : *variables) {
      // The name is checked before its value, so a bad name is reported even when its value is bad
      // too.
      if (auto refused = xmlchars::refusal("A name sent in the request", name)) return refused;
      const std::string what = "The value sent as \"" + name + "\"";
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (auto refused = xmlchars::refusal(what, *text)) return refused;
        continue;
      }
      // A value that is not a single text is taken as a list of texts, and each item is checked
      // under the same label.
      for (const std::string& item : std::get<std::vector<std::string>>(value))
        if (auto refused = xmlchars::refusal(what, item)) return refused;
    }
  }
  return std::nullopt;
}

brackle::cgi::Variables withoutUnpublishable(const brackle::cgi::Variables& variables) {
  brackle::cgi::Variables kept;
  for (const auto& [name, value] : variables) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      // Stripping can make two names equal; the later one in iteration order then overwrites the
      // earlier in `kept`.
      kept[xmlchars::strip(name)] = xmlchars::strip(*text);
      continue;
    }
    std::vector<std::string> items;
    for (const std::string& item : std::get<std::vector<std::string>>(value))
      items.push_back(xmlchars::strip(item));
    kept[xmlchars::strip(name)] = items;
  }
  return kept;
}

std::optional<std::string> textOf(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  // A list whose first item is a record yields nullopt here, even when later items are text.
  if (const auto* list = std::get_if<std::vector<ParamItem>>(&it->second))
    if (!list->empty())
      if (const auto* text = std::get_if<std::string>(&list->front())) return *text;
  return std::nullopt;
}

// Any other text, such as "ON" or "1", counts as unticked, as does a missing key.
bool ticked(const ParamMap& params, const std::string& key) { return textOf(params, key) == "on"; }

// The line is written unescaped; callers escape user text first, as the refusal lines do.
void paragraph(brackle::cgi::CGI& request, const std::string& line) {
  request.out("<p>");
  request.out(line);
  request.out("</p>");
}

void refresh(brackle::cgi::CGI& request, const std::string& value) {
  if (!brackle::cgi::CGI::canGET()) {
    // Without environment access the log-in travels only in what is posted: a
    // Refresh would load the page without it, onto the log-in page. A button that
    // posts the log-in goes there instead, when the user is ready.
    const size_t url = value.find("URL=");
    // With no "URL=" in the value, or no user logged in, nothing is written and the page just
    // stays.
    if (url == std::string::npos || WebRequestState::authuser.empty()) return;
    auto hidden = [&request](const std::string& name, const std::string& text) {
      request.out(brackle::cgi::HiddenField(name, text).print());
    };
    request.out("<form action='" + brackle::cgi::escapeHTML(value.substr(url + 4)) +
                "' method='post'>");
    request.out("<p>");
    hidden("authpw", WebRequestState::authpw);
    hidden("authuser", WebRequestState::authuser);
    // The acting time goes only when a custom time is in effect, so the next page keeps using it.
    if (WebRequestState::customnowtime) hidden("nowtime", Tools::formatTime(Tools::getNowTime()));
    // Unnamed: the button posts nothing a command could take for its own "submit".
    request.out("<input type='submit' value='" + std::string(kContinueLabel) + "' />");
    request.out("</p>");
    request.out("</form>");
    return;
  }
  // The header can fail once output has been sent; the empty catch lets the command go on without
  // it.
  try {
    request.header("Refresh", value);
  } catch (const brackle::cgi::CGIHeaderSentException&) {
  }
}

}  // namespace oxmere::web
