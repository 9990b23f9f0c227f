// The overloads of lower layers that take a Plugin and use its configured name:
// the state view's property readers and PluginStateChange's constructors. They are
// defined here, beside the interface they name.
#include "plugin/Plugin.h"
#include "records/AssassinViewer.h"
#include "records/Viewer.h"
#include "records/kinds/PluginStateChange.h"
#include "state/AssassinStateViewer.h"

namespace oxmere {

// Each reader forwards to its string-named overload with plugin->getPluginName(), so the plugin
// must not be nullptr, and a plugin that overrides getPluginName reads the properties filed under
// that name.
std::optional<std::string> AssassinStateViewer::getProperty(const Plugin* plugin,
                                                            const std::string& field) const {
  return getProperty(plugin->getPluginName(), field);
}

// Same forwarding as getProperty, so the conversion to int is done by the string-named overload.
int AssassinStateViewer::getIntProperty(const Plugin* plugin, const std::string& field) const {
  return getIntProperty(plugin->getPluginName(), field);
}

bool AssassinStateViewer::getBoolProperty(const Plugin* plugin, const std::string& field) const {
  return getBoolProperty(plugin->getPluginName(), field);
}

// Same forwarding; the entity returned is whatever the string-named overload gives for that name
// and field.
CanonicalEntity* AssassinStateViewer::getEntityProperty(const Plugin* plugin,
                                                        const std::string& field) const {
  return getEntityProperty(plugin->getPluginName(), field);
}

// The constructors delegate the same way, so a change made from a plugin carries exactly the name
// the readers above look properties up by.
PluginStateChange::PluginStateChange(Assassin* assassin, const Plugin* plugin,
                                     const std::string& field, const std::string& value)
    : PluginStateChange(assassin, plugin->getPluginName(), field, value) {}

PluginStateChange::PluginStateChange(Assassin* assassin, const Plugin* plugin,
                                     const std::string& field, CanonicalEntity* value)
    : PluginStateChange(assassin, plugin->getPluginName(), field, value) {}

PluginStateChange::PluginStateChange(Assassin* assassin, const Plugin* plugin,
                                     const std::string& field, const Viewer& value)
    : PluginStateChange(assassin, plugin->getPluginName(), field, value) {}

// The AssassinViewer forms also unwrap the view with getAssassin before delegating to the
// Assassin* constructors.
PluginStateChange::PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin,
                                     const std::string& field, const std::string& value)
    : PluginStateChange(assassin.getAssassin(), plugin->getPluginName(), field, value) {}

PluginStateChange::PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin,
                                     const std::string& field, CanonicalEntity* value)
    : PluginStateChange(assassin.getAssassin(), plugin->getPluginName(), field, value) {}

PluginStateChange::PluginStateChange(const AssassinViewer& assassin, const Plugin* plugin,
                                     const std::string& field, const Viewer& value)
    : PluginStateChange(assassin.getAssassin(), plugin->getPluginName(), field, value) {}

}  // namespace oxmere
