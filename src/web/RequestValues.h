// Reading a web command's parameter map and answering in the page, the way every
// command body does: a value posted twice counts by its first value, a record is
// what the request's stored reference named, a check box is ticked only by "on".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cgi/CGI.h"
#include "plugin/Command.h"
#include "store/CanonicalEntity.h"

namespace oxmere::web {

// The first text posted under `key`; nullopt when none was.
std::optional<std::string> textOf(const ParamMap& params, const std::string& key);
bool ticked(const ParamMap& params, const std::string& key);

// The record of class R posted under `key` (the first, when several were);
// nullptr when none was or it is of another class.
template <class R>
R* recordOf(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return nullptr;
  CanonicalEntity* record = nullptr;
  if (const auto* one = std::get_if<CanonicalEntity*>(&it->second)) {
    record = *one;
  } else if (const auto* list = std::get_if<std::vector<ParamItem>>(&it->second)) {
    if (!list->empty())
      if (const auto* first = std::get_if<CanonicalEntity*>(&list->front())) record = *first;
  }
  return dynamic_cast<R*>(record);
}

// The line that refuses a request whose posted or query variables, names or
// values, hold a character the pages cannot hold (base/XmlChars.h); nullopt when
// none does. The first such variable in name order, posted before query, is named.
std::optional<std::string> unpublishableText(const brackle::cgi::Variables& POST,
                                             const brackle::cgi::Variables& GET);

// `variables` with what the pages cannot hold left out of every name and value.
brackle::cgi::Variables withoutUnpublishable(const brackle::cgi::Variables& variables);

// "<p>", the line, "</p>".
void paragraph(brackle::cgi::CGI& request, const std::string& line);
// Sets the "Refresh" header. Moving on is a courtesy: once the page has gone out
// (a flushed command) the header is dropped and the command goes on. Without
// environment access the page gets a button labelled kContinueLabel instead, which
// posts the log-in to the same address.
void refresh(brackle::cgi::CGI& request, const std::string& value);
extern const char* const kContinueLabel;

}  // namespace oxmere::web
