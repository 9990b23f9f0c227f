/*
 * Checks how PluginConnector builds plugin state for assassins from state changes attached to
 * events. A change added or removed through the connector only shows in a later getState after
 * DatabaseBackend::commitAll, and a time bound before the event hides it. Results are ViewMaps
 * keyed by assassin views, and a list of mixed subjects yields entries only for its assassins.
 */
#include "plugin/PluginConnector.h"

#include <gtest/gtest.h>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/kinds/PluginStateChange.h"
#include "rules/PluginRegistry.h"
#include "store/DatabaseBackend.h"
#include "support/Players.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

class PluginConnectorTest : public testsupport::GameTest {
 protected:
  Assassin* newAssassin(const std::string& name) { return testsupport::newAssassin({name}); }
  // Makes an active event at the given time, for builds bounded by a time before or after it.
  Event* newEvent(int64_t time) {
    auto* e = new Event();
    e->setEventTime(time);
    e->setActive(true);
    return e;
  }
  PluginConnector connector;
};

TEST_F(PluginConnectorTest, EmptyGameAndEmptyList) {
  EXPECT_TRUE(connector.getState().empty());
  EXPECT_TRUE(connector.getState(std::vector<PluginConnector::Subject>{}).empty());
}

TEST_F(PluginConnectorTest, AttachedChangeIsSeenByALaterBuildUnderTheConfiguredName) {
  Tools::setNowTime(int64_t{5000});
  // The plugin is configured as "flavour" while its class is Vanilla, so the property is found by
  // that configured name as well as by the plugin pointer.
  PluginMap plugins = PluginRegistry::loadPlugins({{"flavour", "oxmere.Vanilla"}});
  Plugin* plugin = plugins.get("flavour");
  Assassin* a = newAssassin("Ann");
  Event* e = newEvent(1000);
  DatabaseBackend::commitAll();

  connector.addStateChange(e->getEventViewer(),
                           new PluginStateChange(a->getAssassinViewer(), plugin, "colour", "red"));
  // Not committed: no build sees it yet.
  EXPECT_EQ(connector.getState(a).getProperty("flavour", "colour"), std::nullopt);
  DatabaseBackend::commitAll();

  EXPECT_EQ(connector.getState(a).getProperty(plugin, "colour"), "red");
  // A bound of 999 falls before the event at 1000, so the change is not yet in force.
  EXPECT_EQ(connector.getState(a, 999).getProperty(plugin, "colour"), std::nullopt);
  ViewMap everyone = connector.getState();
  // A view made elsewhere finds the entry.
  ASSERT_EQ(everyone.count(AssassinViewer(a)), 1u);
  EXPECT_EQ(everyone.at(AssassinViewer(a)).getProperty("flavour", "colour"), "red");

  auto* change = e->getStateChanges().at(0);
  connector.removeStateChange(e->getEventViewer(), change);
  DatabaseBackend::commitAll();
  EXPECT_EQ(connector.getState(a).getProperty(plugin, "colour"), std::nullopt);
}

TEST_F(PluginConnectorTest, MixedListKeepsOnlyAssassins) {
  Assassin* a = newAssassin("Ann");
  Assassin* b = newAssassin("Bob");
  newAssassin("Cat");
  DatabaseBackend::commitAll();
  ViewMap states = connector.getState(
      std::vector<PluginConnector::Subject>{b, std::string("text"), AssassinViewer(a)}, 1000);
  ASSERT_EQ(states.size(), 2u);
  // Assassin id order.
  EXPECT_EQ(states.begin()->first.getAssassin(), a);
  EXPECT_EQ(states.count(AssassinViewer(b)), 1u);
}

}  // namespace
}  // namespace oxmere
