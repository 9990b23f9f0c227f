// The built state of one assassin at one moment: plugin properties (plugin name ->
// field -> value) and the pseudonyms held. Never stored; the state builders make
// states and replay state changes onto them. States are created with `new` and,
// like records, live until the process ends. Field names are cut to 20 characters
// on every read and write.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/StateChange.h"
#include "store/Entity.h"

namespace oxmere {

class Assassin;
class AssassinStateViewer;
class Pseudonym;

class AssassinState : public Entity {
 public:
  // A text or a stored record, as a state change carries it.
  using Value = StateChange::Value;
  using FieldMap = std::map<std::string, Value>;

  static constexpr size_t maxFieldNameLength = 20;

  // The starting state: alive, inactive, the player's details under "vanilla".
  // Failures reading the player leave the remaining details absent.
  explicit AssassinState(Assassin* assassin);

  std::shared_ptr<Viewer> getViewer() override;
  AssassinStateViewer getStateViewer();
  // The assassin's id, so view maps order by assassin.
  int getEntityId() const override;

  Assassin* getAssassin() const { return me; }
  bool isAlive();
  void setAlive(bool alive);
  bool isActive();
  void setActive(bool active);

  // In the order added.
  const std::vector<Pseudonym*>& getPseudonyms() const { return pseudos; }
  // The texts joined by " AKA "; unreadable pseudonyms are left out.
  std::string getPseudonymFormattedString();
  // Appends, and files its text under ("vanilla", "pseudonym").
  void addPseudonym(Pseudonym* pseudonym);
  // Removes the first occurrence (by identity); ("vanilla", "pseudonym") is kept.
  void removePseudonym(Pseudonym* pseudonym);

  // Plugin names that have a map, in name order.
  std::vector<std::string> getKnownPlugins() const;
  // A copy of the plugin's map; nullopt when the plugin has none.
  std::optional<FieldMap> getState(const std::string& pluginName) const;
  // nullopt when unset. ("vanilla", "pseudonym") reads as getPseudonymFormattedString.
  std::optional<Value> getProperty(const std::string& pluginName, const std::string& field);
  // The same as text: a record value gives its stored reference form.
  std::optional<std::string> getTextProperty(const std::string& pluginName,
                                             const std::string& field);
  void setProperty(const std::string& pluginName, const std::string& field, Value value);
  // NumberFormatException when missing, a record, or not a decimal 32-bit integer.
  int getIntProperty(const std::string& pluginName, const std::string& field);
  void setIntProperty(const std::string& pluginName, const std::string& field, int value);
  // True exactly for the text "true"; never fails.
  bool getBoolProperty(const std::string& pluginName, const std::string& field);
  void setBoolProperty(const std::string& pluginName, const std::string& field, bool value);

  // An independent copy: same assassin, same pseudonym objects, copied maps (the
  // values, texts or records, are shared).
  AssassinState* deepClone() const;

  static std::string cutField(const std::string& field);
  // A value as text (records in their stored reference form).
  static std::string valueText(const Value& value);

 protected:
  ~AssassinState() override = default;

 private:
  AssassinState(const AssassinState& other, bool);  // deepClone's copy

  // Identity, set once.
  Assassin* me;
  // Replayed state.
  std::vector<Pseudonym*> pseudos;
  // Plugin -> its fields, each list sorted by name as FieldMap sorts. Names are
  // shared copies (a handful of texts across every state), held in flat lists
  // rather than trees: a large game holds some 16 properties for each of
  // thousands of states at once, and a tree node apiece cost twice the room.
  using Fields = std::vector<std::pair<const std::string*, Value>>;
  std::vector<std::pair<const std::string*, Fields>> plugs;
  // The fields of the plugin, added when absent.
  Fields& fieldsOf(const std::string& pluginName);
  // The fields of the plugin, or nullptr.
  const Fields* findFields(const std::string& pluginName) const;
  // The field's value in the list, added (as an empty text) when absent.
  static Value& slot(Fields& fields, const std::string& field);
};

}  // namespace oxmere
