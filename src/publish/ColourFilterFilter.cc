/*
 * A colour-filter leaf: setFilter stores the three attributes, matchAssassinState passes them to
 * ask, and debugName prints them as "[plugin:property=condition]".
 */
#include "publish/ColourFilterFilter.h"

#include "exceptions/AssassinSQLException.h"
#include "plugin/Plugin.h"
#include "state/AssassinStateViewer.h"

namespace oxmere {

bool ColourFilterFilter::matchAssassinState(const PluginMap& plugins, AssassinState* state) {
  // ask itself lets an AssassinSQLException through; only this wrapper turns it into a non-match,
  // so callers of ask still see the failure.
  try {
    return ask(plugins, plugin, state, property, condition);
  } catch (const AssassinSQLException&) {
    return false;  // a record that can't be read colours nobody
  }
}

bool ColourFilterFilter::ask(const PluginMap& plugins, const std::string& plugin,
                             AssassinState* state, const std::string& property,
                             const std::string& condition) {
  Plugin* p = plugins.get(plugin);
  // A name not in the map gives false rather than an error.
  if (!p) return false;
  return p->assassinHasProperty(AssassinStateViewer(state), property, condition);
}

std::string ColourFilterFilter::debugName() {
  return "[" + plugin + ":" + property + "=" + condition + "]";
}

void ColourFilterFilter::setFilter(const std::string& plugin, const std::string& property,
                                   const std::string& condition) {
  this->plugin = plugin;
  this->property = property;
  this->condition = condition;
}

}  // namespace oxmere
