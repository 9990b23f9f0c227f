#include "state/AssassinState.h"

#include <algorithm>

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

}  // namespace

AssassinState::AssassinState(Assassin* assassin) : me(assassin) {
  FieldMap vanilla;
  vanilla["alive"] = std::string("true");
  vanilla["active"] = std::string("false");
  // A player whose row can't be read still gets a state; the details read so far
  // stay, the rest are absent.
  try {
    Player* player = assassin ? assassin->getPlayer() : nullptr;
    if (player) {
      vanilla["name"] = player->getName();
      vanilla["email"] = player->getEmail();
      vanilla["college"] = player->getCollege();
      vanilla["address"] = player->getAddress();
      vanilla["waterstatus"] = player->getWaterStatus();
      vanilla["notes"] = player->getNotes();
    }
  } catch (const AssassinSQLException&) {
  }
  plugs[kVanilla] = std::move(vanilla);
}

AssassinState::AssassinState(const AssassinState& other, bool)
    : Entity(), me(other.me), pseudos(other.pseudos), plugs(other.plugs) {}

std::shared_ptr<Viewer> AssassinState::getViewer() {
  return std::make_shared<AssassinStateViewer>(this);
}

AssassinStateViewer AssassinState::getStateViewer() { return AssassinStateViewer(this); }

int AssassinState::getEntityId() const { return me ? me->getAid() : 0; }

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
    if (!first) out += " AKA ";
    out += text;
    first = false;
  }
  return out;
}

void AssassinState::addPseudonym(Pseudonym* pseudonym) {
  pseudos.push_back(pseudonym);
  plugs[kVanilla]["pseudonym"] = pseudonym->getValue();
}

void AssassinState::removePseudonym(Pseudonym* pseudonym) {
  auto it = std::find(pseudos.begin(), pseudos.end(), pseudonym);
  if (it != pseudos.end()) pseudos.erase(it);
}

std::vector<std::string> AssassinState::getKnownPlugins() const {
  std::vector<std::string> out;
  for (auto& [name, fields] : plugs) out.push_back(name);
  return out;
}

std::optional<AssassinState::FieldMap> AssassinState::getState(
    const std::string& pluginName) const {
  auto it = plugs.find(pluginName);
  if (it == plugs.end()) return std::nullopt;
  return it->second;
}

std::string AssassinState::cutField(const std::string& field) {
  // The stored field name column counts characters, so the cut does too.
  return field.substr(0, utf8PrefixBytes(field, maxFieldNameLength));
}

std::string AssassinState::valueText(const Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  CanonicalEntity* record = std::get<CanonicalEntity*>(value);
  return record ? record->toString() : std::string();
}

std::optional<AssassinState::Value> AssassinState::getProperty(const std::string& pluginName,
                                                               const std::string& field) {
  std::string f = cutField(field);
  if (f == "pseudonym" && pluginName == kVanilla) return Value(getPseudonymFormattedString());
  auto p = plugs.find(pluginName);
  if (p == plugs.end()) return std::nullopt;
  auto v = p->second.find(f);
  if (v == p->second.end()) return std::nullopt;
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
  plugs[pluginName][cutField(field)] = std::move(value);
}

int AssassinState::getIntProperty(const std::string& pluginName, const std::string& field) {
  auto value = getProperty(pluginName, field);
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  if (!text) {
    throw NumberFormatException("Property " + pluginName + "/" + cutField(field) +
                                (value ? " holds a record, not a number" : " is not set"));
  }
  return parseWholeOrThrow<int, NumberRule::kExact>(*text);
}

void AssassinState::setIntProperty(const std::string& pluginName, const std::string& field,
                                   int value) {
  setProperty(pluginName, field, std::to_string(value));
}

bool AssassinState::getBoolProperty(const std::string& pluginName, const std::string& field) {
  auto value = getProperty(pluginName, field);
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  return text && *text == "true";
}

void AssassinState::setBoolProperty(const std::string& pluginName, const std::string& field,
                                    bool value) {
  setProperty(pluginName, field, std::string(value ? "true" : "false"));
}

AssassinState* AssassinState::deepClone() const { return new AssassinState(*this, true); }

}  // namespace oxmere
