/*
 * Tests the Raspberry plugin's loading of defaultTimeExtension from three configurations: numeric,
 * non-numeric and absent. A numeric value is read back unchanged, and the loaded plugin asks no
 * questions, changes no state, sends no mail and offers no commands. The other two configurations
 * must make loading throw NumberFormatException, with a message that names the plugin and the
 * setting.
 */
#include "rules/raspberry/Raspberry.h"

#include <gtest/gtest.h>

#include "exceptions/NumberFormatException.h"
#include "support/PluginGame.h"

namespace oxmere::raspberry {
namespace {

class RaspberryTest : public testsupport::PluginGameTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"raspberry\" class=\"oxmere.raspberry.Raspberry\">"
           "<property name=\"defaultTimeExtension\">3600000</property></plugin>"
           "<plugin name=\"broken\" class=\"oxmere.raspberry.Raspberry\">"
           "<property name=\"defaultTimeExtension\">an hour</property></plugin>"
           "<plugin name=\"bare\" class=\"oxmere.raspberry.Raspberry\"></plugin>";
  }
};

TEST_F(RaspberryTest, LoadsItsSettingAndTakesPartInNothing) {
  // Loads one plugin by name and class; its settings come from the plugin of that name in the
  // configuration.
  PluginMap loaded = PluginRegistry::loadPlugins({{"raspberry", "oxmere.raspberry.Raspberry"}});
  auto* r = dynamic_cast<Raspberry*>(loaded.get("raspberry"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getDefaultTimeExtension(), 3600000);
  EXPECT_EQ(PluginRegistry::find("oxmere.raspberry.Raspberry")->getDescription(),
            "Manages the auto-resurrection of players");
  EXPECT_EQ(PluginRegistry::find("oxmere.raspberry.Raspberry")->getConfigProperties, nullptr);
  Assassin* a = activeAssassin("Ann");
  Event* e = newEvent(2000);
  // Ann takes part in the event so that updateState has a participant it could act on.
  e->addParticipant(a, nullptr);
  testsupport::commitRecords();
  ViewMap states = everyone();
  // Given a participant and no answers, the plugin returns no questions.
  EXPECT_EQ(r->updateState(states, {}, e->getEventViewer()), std::nullopt);
  EXPECT_TRUE(r->getQuestions(e->getEventViewer(), states).empty());
  EXPECT_TRUE(r->getQuestions(a->getAssassinViewer(), states).empty());
  EXPECT_FALSE(r->playerNeedsEmail(stateOf(a)));
  EXPECT_EQ(r->generateEmail(stateOf(a), states), std::nullopt);
  EXPECT_TRUE(r->getCommands().empty());
}

TEST_F(RaspberryTest, BadOrMissingSettingFailsLoading) {
  // Symptom: a missing or non-numeric time extension loaded silently as zero.
  const std::pair<const char*, const char*> cases[] = {
      {"broken",
       "Plugin broken: setting \"defaultTimeExtension\" is missing or not a whole number"},
      {"bare", "Plugin bare: setting \"defaultTimeExtension\" is missing or not a whole number"},
  };
  // Each case must throw; ADD_FAILURE marks the case if loading succeeds.
  for (auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      PluginRegistry::loadPlugins({{name, "oxmere.raspberry.Raspberry"}});
      ADD_FAILURE() << "loaded";
    } catch (const NumberFormatException& e) {
      // The whole message is compared, including the plugin name.
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace oxmere::raspberry
