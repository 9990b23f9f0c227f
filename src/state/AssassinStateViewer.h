// Read-only view of a built state: what plugins, colour filters and page templates
// see. Reads through the state, changes nothing; copy freely. Two views are equal
// when they show the same state object.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/AssassinViewer.h"
#include "records/Viewer.h"
#include "state/AssassinState.h"

namespace oxmere {

class Plugin;

class AssassinStateViewer : public Viewer {
 public:
  explicit AssassinStateViewer(AssassinState* state) : Viewer(state) {}

  AssassinState* getState() const { return static_cast<AssassinState*>(ent); }
  AssassinViewer getAssassin() const;
  bool isAlive() const;
  bool isActive() const;
  // The pseudonyms' texts, in the state's order.
  std::vector<std::string> getPseudonyms() const;

  // The value as text (a record value gives its stored reference form); nullopt
  // when unset.
  std::optional<std::string> getProperty(const std::string& pluginName,
                                         const std::string& field) const;
  // NumberFormatException when missing or not a decimal 32-bit integer.
  int getIntProperty(const std::string& pluginName, const std::string& field) const;
  bool getBoolProperty(const std::string& pluginName, const std::string& field) const;
  // A record value; nullptr when unset or text.
  CanonicalEntity* getEntityProperty(const std::string& pluginName, const std::string& field) const;

  // The same under the plugin's configured name (getPluginName); defined beside
  // the plugin interface, in plugin/PluginOverloads.cc.
  std::optional<std::string> getProperty(const Plugin* plugin, const std::string& field) const;
  int getIntProperty(const Plugin* plugin, const std::string& field) const;
  bool getBoolProperty(const Plugin* plugin, const std::string& field) const;
  CanonicalEntity* getEntityProperty(const Plugin* plugin, const std::string& field) const;
};

}  // namespace oxmere

template <>
struct std::hash<oxmere::AssassinStateViewer> {
  size_t operator()(const oxmere::AssassinStateViewer& v) const { return v.hashCode(); }
};
