/*
 * Tests PluginRegistry. It covers creating a plugin from its full class name, the error thrown for
 * an unknown class, and loadPlugins. loadPlugins turns (name, class) pairs into a PluginMap, calls
 * a callback for each loaded plugin in configuration order, and refuses names longer than the
 * 20-character column for state changes.
 */
#include "rules/PluginRegistry.h"

#include <gtest/gtest.h>

#include "exceptions/ConfigFileException.h"
#include "exceptions/PluginInstantiationException.h"
#include "plugin/Vanilla.h"

namespace oxmere {
namespace {

TEST(PluginRegistryTest, CreatesByFullClassName) {
  Plugin* p = PluginRegistry::create("oxmere.Vanilla");
  EXPECT_NE(dynamic_cast<Vanilla*>(p), nullptr);
  ASSERT_NE(PluginRegistry::find("oxmere.Vanilla"), nullptr);
  // The registry entry for Vanilla has its getDescription member left null.
  EXPECT_EQ(PluginRegistry::find("oxmere.Vanilla")->getDescription, nullptr);
}

TEST(PluginRegistryTest, UnknownClassNamesTheClass) {
  // Lookup needs the exact full name: a short name or a change of case fails.
  for (const std::string name : {"oxmere.Nope", "Vanilla", "oxmere.vanilla"}) {
    SCOPED_TRACE(name);
    try {
      PluginRegistry::create(name);
      FAIL() << "created";
    } catch (const PluginInstantiationException& e) {
      // The console prints this message as it is: the class name alone.
      EXPECT_EQ(e.getMessage(), name);
    }
  }
}

TEST(PluginRegistryTest, LoaderSkipsEmptyClassesAndKeepsConfigurationOrder) {
  std::vector<std::string> merged;
  // The entry with an empty class is skipped, and the callback sees the others in the order given.
  PluginMap plugins = PluginRegistry::loadPlugins(
      {{"zeta", "oxmere.Vanilla"}, {"disabled", ""}, {"alpha", "oxmere.Vanilla"}},
      [&merged](Plugin& p) { merged.push_back(p.getPluginName()); });
  EXPECT_EQ(merged, (std::vector<std::string>{"zeta", "alpha"}));
  ASSERT_EQ(plugins.size(), 2u);
  // The map keeps configuration order, so zeta comes before alpha.
  EXPECT_EQ(plugins.begin()->first, "zeta");
  EXPECT_EQ(plugins.get("alpha")->getPluginName(), "alpha");
  EXPECT_FALSE(plugins.contains("disabled"));
  EXPECT_EQ(plugins.get("nope"), nullptr);

  CommandTable commands;
  EXPECT_THROW(PluginRegistry::loadPlugins({{"x", "oxmere.Missing"}}, commands),
               PluginInstantiationException);
  // A failed load leaves the command table empty.
  EXPECT_TRUE(commands.empty());
}

TEST(PluginRegistryTest, ConfiguredNameLongerThanItsColumnIsRefusedAtLoad) {
  // Symptom: a plugin name longer than the state changes' 20-character column loaded,
  // and the first commit that stored one of its changes failed halfway.
  std::vector<std::string> merged;
  try {
    // The entry named "ok" loads and reaches the callback before the 21-character name is refused.
    PluginRegistry::loadPlugins(
        {{"ok", "oxmere.Vanilla"}, {std::string(21, 'p'), "oxmere.Vanilla"}},
        [&merged](Plugin& p) { merged.push_back(p.getPluginName()); });
    FAIL() << "loaded";
  } catch (const ConfigFileException& e) {
    EXPECT_EQ(e.getMessage(), "Plugin name \"" + std::string(21, 'p') +
                                  "\" is too long: 21 characters, at most 20.");
  }
  EXPECT_EQ(merged, (std::vector<std::string>{"ok"}));
  // A name of exactly 20 characters is accepted.
  EXPECT_EQ(PluginRegistry::loadPlugins({{std::string(20, 'p'), "oxmere.Vanilla"}}).size(), 1u);
}

}  // namespace
}  // namespace oxmere
