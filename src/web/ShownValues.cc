#include "web/ShownValues.h"

#include <algorithm>

#include "base/GameSecret.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/AssassinSQLException.h"
#include "store/CanonicalEntity.h"
#include "web/RequestValues.h"

namespace oxmere {

namespace {

// Half of an HMAC-SHA256 in hex: 128 bits tell two values apart as surely as the
// whole, on a form that may carry a signature for every plugin value.
constexpr size_t kSignatureLength = 32;

// Lengths first, so that no other parts give the same bytes; the word keeps it
// apart from every other value signed with the game's key.
std::string part(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

bool wellFormed(const std::string& signature) {
  return signature.size() == kSignatureLength &&
         std::all_of(signature.begin(), signature.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

const char* const ShownValues::kField = "shown";

// The request decoder trims blanks and control bytes around values, and browsers
// post a text area's line breaks as CR LF: neither is a change the user made.
std::string ShownValues::comparable(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i)
    if (!(text[i] == '\r' && i + 1 < end && text[i + 1] == '\n')) out += text[i];
  return out;
}

ShownValues::ShownValues(std::string command, CanonicalEntity* record)
    : command(std::move(command)), record(record ? record->toString() : "") {}

std::string ShownValues::signature(const std::string& key, const std::string& value) const {
  return GameSecret::sign("shown|" + part(command) + "|" + part(record) + "|" + part(key) + "|" +
                          part(comparable(value)))
      .substr(0, kSignatureLength);
}

void ShownValues::note(const std::string& key, const std::string& value) {
  const std::string s = signature(key, value);
  if (signatures.insert(s).second) order.push_back(s);
}

void ShownValues::noteBox(const std::string& key, bool ticked) {
  note(key, std::string(ticked ? "on" : ""));
}

std::string ShownValues::untouchedChoice(const std::vector<CanonicalEntity*>& offered,
                                         CanonicalEntity* preselected) {
  CanonicalEntity* first = nullptr;
  for (CanonicalEntity* record : offered) {
    if (record == nullptr) continue;
    try {
      // The picker leaves out a record whose row cannot be read.
      record->getPrintable();
    } catch (const AssassinSQLException&) {
      continue;
    }
    if (record == preselected) return record->toString();
    if (first == nullptr) first = record;
  }
  return first ? first->toString() : "";
}

void ShownValues::addTo(HTMLForm& form) const {
  std::string value;
  for (const std::string& s : order) value += (value.empty() ? "" : " ") + s;
  form.addField(new brackle::cgi::HiddenField(kField, value));
}

ShownValues ShownValues::posted(const ParamMap& params, std::string command,
                                CanonicalEntity* record) {
  ShownValues shown(std::move(command), record);
  const std::optional<std::string> carried = web::textOf(params, kField);
  shown.carried = carried.has_value();
  if (!carried) return shown;
  size_t at = 0;
  while (at < carried->size()) {
    size_t end = carried->find(' ', at);
    if (end == std::string::npos) end = carried->size();
    const std::string s = carried->substr(at, end - at);
    if (wellFormed(s)) shown.signatures.insert(s);
    at = end + 1;
  }
  return shown;
}

bool ShownValues::shows(const std::string& key, const std::string& value) const {
  return signatures.contains(signature(key, value));
}

std::optional<std::string> ShownValues::edit(const std::string& key, const std::string& label,
                                             const std::optional<std::string>& posted,
                                             const std::string& stored) {
  if (!posted || comparable(*posted) == comparable(stored)) return std::nullopt;
  if (!carried) return posted;
  if (shows(key, *posted)) return std::nullopt;
  if (!shows(key, stored))
    lines.push_back("   " + brackle::cgi::escapeHTML(label) +
                    " had been changed by someone else since this form was opened; your "
                    "change was kept.");
  return posted;
}

std::optional<bool> ShownValues::editBox(const std::string& key, const std::string& label,
                                         bool postedTicked, bool stored) {
  if (!edit(key, label, std::optional<std::string>(postedTicked ? "on" : ""), stored ? "on" : ""))
    return std::nullopt;
  return postedTicked;
}

}  // namespace oxmere
