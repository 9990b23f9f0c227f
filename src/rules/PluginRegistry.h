// The one table of plugin classes by full class name, and the loader both front
// ends share. Adding a plugin class is one line in the table in PluginRegistry.cc.
// The set-up page reads a class's description and settings through the table
// without creating a plugin.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Command.h"
#include "plugin/ConfigProperty.h"
#include "plugin/Plugin.h"
#include "plugin/PluginMap.h"

namespace oxmere {

struct PluginClass {
  const char* className;  // e.g. "oxmere.Vanilla", "oxmere.chocolate.Chocolate"
  Plugin* (*make)();
  // Class-level operations; nullptr when the class has none.
  std::string (*getDescription)();
  std::vector<ConfigProperty> (*getConfigProperties)();
};

// For table entries: `&makePlugin<chocolate::Chocolate>`.
template <class P>
Plugin* makePlugin() {
  return new P();
}

class PluginRegistry {
 public:
  PluginRegistry() = delete;

  // Every known class, in table order.
  static const std::vector<PluginClass>& classes();
  // nullptr for an unknown name.
  static const PluginClass* find(const std::string& className);
  // A new plugin of the class. PluginInstantiationException when it cannot be made:
  // its message is the class name when the class is unknown or made nothing, else
  // the message of the constructor's failure (the text the console prints).
  static Plugin* create(const std::string& className);

  // Loads (configured name, class name) entries in order: skips empty class names,
  // creates, names, gives each a new PluginConnector, hands it to `mergeCommands`
  // (the front end merges getCommands or getCGICommands), enters it in the map.
  // A configured name longer than a state change's plugin-name column is refused
  // with ConfigFileException before anything is created.
  // Only creation failures are PluginInstantiationException; a failure inside a
  // plugin's setPluginName, setPluginConnector or command list passes unchanged.
  static PluginMap loadPlugins(const std::vector<std::pair<std::string, std::string>>& pluginList,
                               const std::function<void(Plugin&)>& mergeCommands = {});
  // The console's form: every plugin's getCommands into `commands` (later plugins
  // replace earlier ones' commands of the same name). Enter built-ins afterwards.
  static PluginMap loadPlugins(const std::vector<std::pair<std::string, std::string>>& pluginList,
                               CommandTable& commands);
  // From Config::getPluginList().
  static PluginMap loadConfiguredPlugins(const std::function<void(Plugin&)>& mergeCommands = {});
};

}  // namespace oxmere
