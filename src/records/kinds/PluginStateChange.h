// A plugin field of an assassin takes a value (text or record): how the rule
// plugins and the edit-assassin commands record everything they keep. A text that
// begins with "__::" is kept with one blank in front so it never reads back as a
// record. The constructors that take a Plugin belong with the plugin interface and
// delegate to the ones here with the plugin's getPluginName().
#pragma once

#include <string>

#include "records/StateChange.h"

namespace oxmere {

class AssassinViewer;
class Plugin;
class Viewer;

class PluginStateChange : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.PluginStateChange";

  PluginStateChange(Assassin* assassin, const std::string& pluginName, const std::string& field,
                    const std::string& value);
  // `value` must not be nullptr.
  PluginStateChange(Assassin* assassin, const std::string& pluginName, const std::string& field,
                    CanonicalEntity* value);
  // The record behind the view.
  PluginStateChange(Assassin* assassin, const std::string& pluginName, const std::string& field,
                    const Viewer& value);

  // Filed under the plugin's configured name (getPluginName), defined beside the
  // plugin interface in plugin/PluginOverloads.cc; a view of an
  // assassin stands for its assassin, a view value for its record.
  PluginStateChange(Assassin* assassin, const Plugin* plugin, const std::string& field,
                    const std::string& value);
  PluginStateChange(Assassin* assassin, const Plugin* plugin, const std::string& field,
                    CanonicalEntity* value);
  PluginStateChange(Assassin* assassin, const Plugin* plugin, const std::string& field,
                    const Viewer& value);
  PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin, const std::string& field,
                    const std::string& value);
  PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin, const std::string& field,
                    CanonicalEntity* value);
  PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin, const std::string& field,
                    const Viewer& value);

  std::string getClassName() const override { return CLASS_NAME; }

 protected:
  ~PluginStateChange() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit PluginStateChange(int scid) : StateChange(scid) {}
  static std::string guardText(const std::string& text);
};

}  // namespace oxmere
