// Reading a web command's parameter map and answering in the page, the way every
// command body does: a value posted twice counts by its first value, a record is
// what the request's stored reference named, a check box is ticked only by "on".
#pragma once

#include <limits>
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

// The id given to a request's number 0, which no row has. The record layer takes
// 0 for no record at all, so "edit-report,0" or a stored reference of id 0 would
// reach a command as nothing; it stands instead for a row that does not exist, and
// gets the answer that any other number naming no row gets. No row has this id
// either (ids count up from 1).
inline constexpr int kNoRowId = std::numeric_limits<int>::min();

// The record of class R that a request names by number.
template <class R>
R* numbered(int id) {
  return R::getByID(id != 0 ? id : kNoRowId);
}

// The number a request named a record by, for a line that names it: 0 for the
// stand-in of kNoRowId.
inline int namedNumber(int id) { return id == kNoRowId ? 0 : id; }

// recordOf, where a stored reference naming id 0 (left without a record by the
// request road, which takes it for none) names numbered<R>(0).
template <class R>
R* namedRecord(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  if (it != params.end() && std::holds_alternative<std::monostate>(it->second))
    return numbered<R>(0);
  return recordOf<R>(params, key);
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
