/*
 * Builds plugin state changes from text, a record or a view of a record, each forwarded to
 * StateChange under the given plugin name and field.
 */
#include "records/kinds/PluginStateChange.h"

#include "records/AssassinViewer.h"
#include "records/Viewer.h"

namespace oxmere {

// A prefix test, since rfind from position 0 can match only at the start: "__::Player(3)" becomes
// " __::Player(3)", while "a__::" is left as it is.
std::string PluginStateChange::guardText(const std::string& text) {
  // A stored value beginning "__::" reads back as a record reference.
  return text.rfind("__::", 0) == 0 ? " " + text : text;
}

PluginStateChange::PluginStateChange(Assassin* assassin, const std::string& pluginName,
                                     const std::string& field, const std::string& value)
    : StateChange(assassin, pluginName, field, guardText(value)) {}

PluginStateChange::PluginStateChange(Assassin* assassin, const std::string& pluginName,
                                     const std::string& field, CanonicalEntity* value)
    : StateChange(assassin, pluginName, field, value) {}

// A view of anything that is not a CanonicalEntity passes nullptr.
PluginStateChange::PluginStateChange(Assassin* assassin, const std::string& pluginName,
                                     const std::string& field, const Viewer& value)
    : StateChange(assassin, pluginName, field, dynamic_cast<CanonicalEntity*>(value.getEntity())) {}

}  // namespace oxmere
