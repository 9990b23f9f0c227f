// The run's plugins: configured name -> plugin, iterated in configuration order
// (the order the front ends ask the plugins in). A small vector with lookup by
// name; putting a name that is already there replaces the plugin in its place.
// Plugins are created once per run by the loader and live until the process ends;
// the map holds plain pointers and frees nothing.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace oxmere {

class Plugin;

class PluginMap {
 public:
  using Entry = std::pair<std::string, Plugin*>;
  using const_iterator = std::vector<Entry>::const_iterator;

  void put(const std::string& name, Plugin* plugin) {
    for (auto& e : entries)
      if (e.first == name) {
        e.second = plugin;
        return;
      }
    entries.emplace_back(name, plugin);
  }
  // nullptr when no plugin has that name.
  Plugin* get(const std::string& name) const {
    for (auto& e : entries)
      if (e.first == name) return e.second;
    return nullptr;
  }
  bool contains(const std::string& name) const { return get(name) != nullptr; }
  // The plugin a name from outside refers to (a form field, a state change): the
  // configured name, else the name its state changes carry (getPluginName: the
  // targets plugin files under "tuttifrutti" whatever it is called), each exactly
  // first and then ignoring case. nullptr when none (PluginMap.cc).
  Plugin* lookup(const std::string& name) const;
  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  const_iterator begin() const { return entries.begin(); }
  const_iterator end() const { return entries.end(); }

 private:
  std::vector<Entry> entries;
};

}  // namespace oxmere
