/*
 * Holds one assassin's replayed state in flat vectors, with plugin names over field lists. Both
 * lists are sorted by interned name text, searched by binary search, and added to in place when a
 * name is absent. Property reads and writes cut field names to maxFieldNameLength characters
 * first, so longer names sharing that prefix meet in one field. Construction seeds the vanilla
 * fields from the player. ("vanilla", "pseudonym") is stored on each add but read from the live
 * pseudonym list. Typed getters read the stored text: ints by strict parsing, bools by exact
 * "true".
 */
#include "state/AssassinState.h"

#include <algorithm>

#include "base/Intern.h"
#include "base/Utf8.h"
#include "base/WholeNumber.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/NoDatabaseAssociativityException.h"
#include "exceptions/NumberFormatException.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "state/AssassinStateViewer.h"

namespace oxmere {

namespace {
const char* const kVanilla = "vanilla";

// Lists of (name, ...) sorted by the names' text.
template <class List>
auto lowerBound(List& list, const std::string& name) {
  // lower_bound is valid only because every insertion below goes at the found position. Example:
  // plugs [tuttifrutti, vanilla] with "watermelon" gives end, and the new entry is appended.
  return std::lower_bound(list.begin(), list.end(), name,
                          [](const auto& entry, const std::string& n) { return *entry.first < n; });
}

}  // namespace

AssassinState::Fields& AssassinState::fieldsOf(const std::string& pluginName) {
  auto it = lowerBound(plugs, pluginName);
  // A miss or a lower bound landing on a greater name both mean absent. Inserting there keeps the
  // order, and intern supplies the shared name copy.
  if (it == plugs.end() || *it->first != pluginName)
    it = plugs.insert(it, {intern(pluginName), Fields()});
  return it->second;
}

const AssassinState::Fields* AssassinState::findFields(const std::string& pluginName) const {
  auto it = lowerBound(plugs, pluginName);
  return it == plugs.end() || *it->first != pluginName ? nullptr : &it->second;
}

AssassinState::Value& AssassinState::slot(Fields& fields, const std::string& field) {
  auto it = lowerBound(fields, field);
  if (it == fields.end() || *it->first != field)
    it = fields.insert(it, {intern(field), Value(std::string())});
  return it->second;
}

AssassinState::AssassinState(Assassin* assassin) : me(assassin) {
  Fields& vanilla = fieldsOf(kVanilla);
  vanilla.reserve(9);  // these eight and the pseudonym
  // Each slot lands at its sorted position whatever order the fields are set in.
  slot(vanilla, "alive") = std::string("true");
  slot(vanilla, "active") = std::string("false");
  // A player whose row can't be read still gets a state; the details read so far
  // stay, the rest are absent.
  try {
    // A null assassin gives a state holding only alive and active, with id 0.
    Player* player = assassin ? assassin->getPlayer() : nullptr;
    if (player) {
      slot(vanilla, "name") = player->getName();
      slot(vanilla, "email") = player->getEmail();
      slot(vanilla, "college") = player->getCollege();
      slot(vanilla, "address") = player->getAddress();
      slot(vanilla, "waterstatus") = player->getWaterStatus();
      slot(vanilla, "notes") = player->getNotes();
    }
  } catch (const AssassinSQLException&) {
  }
}

// The Entity base is built fresh, not copied. The bool only selects this constructor.
AssassinState::AssassinState(const AssassinState& other, bool)
    : Entity(), me(other.me), pseudos(other.pseudos), plugs(other.plugs) {}

std::shared_ptr<Viewer> AssassinState::getViewer() {
  return std::make_shared<AssassinStateViewer>(this);
}

AssassinStateViewer AssassinState::getStateViewer() { return AssassinStateViewer(this); }

int AssassinState::getEntityId() const { return me ? me->getAid() : 0; }

// A missing value or any text but "true" reads as not alive.
bool AssassinState::isAlive() { return getBoolProperty(kVanilla, "alive"); }
void AssassinState::setAlive(bool alive) { setBoolProperty(kVanilla, "alive", alive); }
bool AssassinState::isActive() { return getBoolProperty(kVanilla, "active"); }
void AssassinState::setActive(bool active) { setBoolProperty(kVanilla, "active", active); }

std::string AssassinState::getPseudonymFormattedString() {
  std::string out;
  bool first = true;
  for (Pseudonym* p : pseudos) {
    std::string text;
    try {
      text = p->getValue();
    } catch (const AssassinSQLException&) {
      continue;  // NoDatabaseAssociativityException is one of these
    }
    // `first` clears only after a successful read, so an unreadable leading pseudonym adds no
    // leading " AKA ". Example: [X, unreadable, Y] gives "X AKA Y".
    if (!first) out += " AKA ";
    out += text;
    first = false;
  }
  return out;
}

void AssassinState::addPseudonym(Pseudonym* pseudonym) {
  pseudos.push_back(pseudonym);
  // Each add replaces the stored text with the newest pseudonym's.
  slot(fieldsOf(kVanilla), "pseudonym") = pseudonym->getValue();
}

void AssassinState::removePseudonym(Pseudonym* pseudonym) {
  auto it = std::find(pseudos.begin(), pseudos.end(), pseudonym);
  // Only the first match goes; duplicates stay.
  if (it != pseudos.end()) pseudos.erase(it);
}

std::vector<std::string> AssassinState::getKnownPlugins() const {
  std::vector<std::string> out;
  // plugs is sorted by name, so no sorting is needed here.
  for (auto& [name, fields] : plugs) out.push_back(*name);
  return out;
}

std::optional<AssassinState::FieldMap> AssassinState::getState(
    const std::string& pluginName) const {
  const Fields* fields = findFields(pluginName);
  if (!fields) return std::nullopt;
  FieldMap out;
  // Fields are already in std::string order, so the end hint makes each insert constant time.
  for (const auto& [name, value] : *fields) out.emplace_hint(out.end(), *name, value);
  return out;
}

std::string AssassinState::cutField(const std::string& field) {
  // The stored field name column counts characters, so the cut does too.
  return field.substr(0, utf8PrefixBytes(field, maxFieldNameLength));
}

std::string AssassinState::valueText(const Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  // Anything that is not text is a record. A null record gives empty text.
  CanonicalEntity* record = std::get<CanonicalEntity*>(value);
  return record ? record->toString() : std::string();
}

std::optional<AssassinState::Value> AssassinState::getProperty(const std::string& pluginName,
                                                               const std::string& field) {
  std::string f = cutField(field);
  // Only vanilla's pseudonym is computed. The stored copy is never returned.
  if (f == "pseudonym" && pluginName == kVanilla) return Value(getPseudonymFormattedString());
  const Fields* fields = findFields(pluginName);
  if (!fields) return std::nullopt;
  auto v = lowerBound(*fields, f);
  // lower_bound returns the first name not less than f, so an exact match must be checked.
  if (v == fields->end() || *v->first != f) return std::nullopt;
  return v->second;
}

std::optional<std::string> AssassinState::getTextProperty(const std::string& pluginName,
                                                          const std::string& field) {
  auto value = getProperty(pluginName, field);
  if (!value) return std::nullopt;
  return valueText(*value);
}

void AssassinState::setProperty(const std::string& pluginName, const std::string& field,
                                Value value) {
  // Plugin and field are created on demand, and any existing value is overwritten.
  slot(fieldsOf(pluginName), cutField(field)) = std::move(value);
}

int AssassinState::getIntProperty(const std::string& pluginName, const std::string& field) {
  auto value = getProperty(pluginName, field);
  // Text is null both when unset and when the value is a record, and the message tells which.
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  if (!text) {
    throw NumberFormatException("Property " + pluginName + "/" + cutField(field) +
                                (value ? " holds a record, not a number" : " is not set"));
  }
  return parseWholeOrThrow<int, NumberRule::kExact>(*text);
}

void AssassinState::setIntProperty(const std::string& pluginName, const std::string& field,
                                   int value) {
  // This writes the decimal form that getIntProperty parses back.
  setProperty(pluginName, field, std::to_string(value));
}

bool AssassinState::getBoolProperty(const std::string& pluginName, const std::string& field) {
  auto value = getProperty(pluginName, field);
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  // "True", "1" and records all read false.
  return text && *text == "true";
}

void AssassinState::setBoolProperty(const std::string& pluginName, const std::string& field,
                                    bool value) {
  setProperty(pluginName, field, std::string(value ? "true" : "false"));
}

// Owned by the caller like any state made with new.
AssassinState* AssassinState::deepClone() const { return new AssassinState(*this, true); }

}  // namespace oxmere
