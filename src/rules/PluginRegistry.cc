/*
 * Keeps the single table of plugin classes and builds configured plugins from it. Each entry pairs
 * a full class name with a factory and optional class-level description and settings functions, so
 * those can be read without making a plugin. create looks a name up with find and turns each
 * failure into PluginInstantiationException. loadPlugins walks (name, class) pairs in order,
 * creating, naming and wiring each plugin before it enters the map.
 */
#include "rules/PluginRegistry.h"

#include "exceptions/ConfigFileException.h"
#include "exceptions/PluginInstantiationException.h"
#include "plugin/PluginConnector.h"
#include "plugin/Vanilla.h"
#include "rules/chocolate/Chocolate.h"
#include "rules/mulberry/Mulberry.h"
#include "rules/peach/Peach.h"
#include "rules/pistachio/Pistachio.h"
#include "rules/raspberry/Raspberry.h"
#include "rules/stracciatella/Stracciatella.h"
#include "rules/tuttifrutti/Tuttifrutti.h"
#include "rules/watermelon/Watermelon.h"
#include "store/ColumnWidths.h"
#include "xml/Config.h"

namespace oxmere {

// Every plugin class the configuration may name, by full class name. One line per
// class: name, factory, then its class-level description and settings (nullptr
// when the class has none).
const std::vector<PluginClass>& PluginRegistry::classes() {
  // A function-local static, built once on first use. Peach, Raspberry, Watermelon, Tuttifrutti
  // and Stracciatella offer a description but no settings, and Vanilla offers neither.
  static const std::vector<PluginClass> table = {
      {"oxmere.Vanilla", &makePlugin<Vanilla>, nullptr, nullptr},
      {"oxmere.chocolate.Chocolate", &makePlugin<chocolate::Chocolate>,
       &chocolate::Chocolate::getDescription, &chocolate::Chocolate::getConfigProperties},
      {"oxmere.mulberry.Mulberry", &makePlugin<mulberry::Mulberry>,
       &mulberry::Mulberry::getDescription, &mulberry::Mulberry::getConfigProperties},
      {"oxmere.pistachio.Pistachio", &makePlugin<pistachio::Pistachio>,
       &pistachio::Pistachio::getDescription, &pistachio::Pistachio::getConfigProperties},
      {"oxmere.raspberry.Raspberry", &makePlugin<raspberry::Raspberry>,
       &raspberry::Raspberry::getDescription, nullptr},
      {"oxmere.watermelon.Watermelon", &makePlugin<watermelon::Watermelon>,
       &watermelon::Watermelon::getDescription, nullptr},
      {"oxmere.tuttifrutti.Tuttifrutti", &makePlugin<tuttifrutti::Tuttifrutti>,
       &tuttifrutti::Tuttifrutti::getDescription, nullptr},
      {"oxmere.stracciatella.Stracciatella", &makePlugin<stracciatella::Stracciatella>,
       &stracciatella::Stracciatella::getDescription, nullptr},
      {"oxmere.peach.Peach", &makePlugin<peach::Peach>, &peach::Peach::getDescription, nullptr},
  };
  return table;
}

const PluginClass* PluginRegistry::find(const std::string& className) {
  // A linear scan in table order; the first entry with an equal name wins.
  for (const PluginClass& c : classes())
    if (className == c.className) return &c;
  return nullptr;
}

Plugin* PluginRegistry::create(const std::string& className) {
  const PluginClass* c = find(className);
  if (!c) throw PluginInstantiationException(className);
  Plugin* plugin = nullptr;
  try {
    plugin = c->make();
  } catch (const std::exception& cause) {
    // Only the cause's message travels on: it is what the front ends show.
    throw PluginInstantiationException(cause);
  }
  // A factory that returns nullptr is reported like an unknown class, with the class name as the
  // message.
  if (!plugin) throw PluginInstantiationException(className);
  return plugin;
}

PluginMap PluginRegistry::loadPlugins(
    const std::vector<std::pair<std::string, std::string>>& pluginList,
    const std::function<void(Plugin&)>& mergeCommands) {
  PluginMap plugins;
  for (const auto& [name, className] : pluginList) {
    // An entry with no class name is skipped without its configured name being checked.
    if (className.empty()) continue;
    // State changes are filed under the configured name: one too long for their
    // column would fail the first commit that stores one, so refuse it at once.
    if (auto refused = widths::refusal("Plugin name \"" + name + "\"", name, widths::kPluginName))
      throw ConfigFileException(*refused);
    Plugin* plugin = create(className);
    // The plugin is named before commands are merged, because a plugin such as Chocolate loads its
    // settings under this name in setPluginName.
    plugin->setPluginName(name);
    // Each plugin gets its own connector.
    plugin->setPluginConnector(new PluginConnector());
    if (mergeCommands) mergeCommands(*plugin);
    plugins.put(name, plugin);
  }
  return plugins;
}

PluginMap PluginRegistry::loadPlugins(
    const std::vector<std::pair<std::string, std::string>>& pluginList, CommandTable& commands) {
  return loadPlugins(pluginList, [&commands](Plugin& plugin) {
    // Assignment rather than insert, so a later plugin's command with the same word replaces an
    // earlier one.
    for (auto& [word, command] : plugin.getCommands()) commands[word] = command;
  });
}

PluginMap PluginRegistry::loadConfiguredPlugins(const std::function<void(Plugin&)>& mergeCommands) {
  return loadPlugins(Config::getPluginList(), mergeCommands);
}

}  // namespace oxmere
