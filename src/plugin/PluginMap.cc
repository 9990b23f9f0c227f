/*
 * Resolves a name from outside to a plugin by trying exact and case-blind matches, against
 * configured names and against the plugins' own names, stopping at the first hit.
 */
#include "plugin/PluginMap.h"

#include <strings.h>

#include "plugin/Plugin.h"

namespace oxmere {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  // Equal lengths are checked first, so strncasecmp over a.size() characters compares the whole of
  // both strings.
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

// Order matters: a lookup of "tuttifrutti" for a plugin configured as "targets" misses the
// configured names, exactly and then ignoring case, until the second pass finds its getPluginName.
Plugin* PluginMap::lookup(const std::string& name) const {
  if (Plugin* exact = get(name)) return exact;
  for (const auto& [configured, plugin] : entries)
    if (plugin && plugin->getPluginName() == name) return plugin;
  for (const auto& [configured, plugin] : entries)
    if (sameIgnoringCase(configured, name)) return plugin;
  for (const auto& [configured, plugin] : entries)
    if (plugin && sameIgnoringCase(plugin->getPluginName(), name)) return plugin;
  return nullptr;
}

}  // namespace oxmere
