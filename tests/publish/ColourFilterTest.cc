/*
 * Writes a game configuration with colour filters, loads it through Config, and checks the filter
 * list and how each filter's tree judges assassin states. Filters are looked up by name in the
 * list Config keeps. Each is evaluated against a plugin map holding only "vanilla", so filters on
 * any other plugin cannot match.
 */
#include "publish/ColourFilter.h"

#include <fstream>

#include <gtest/gtest.h>

#include "plugin/Vanilla.h"
#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "support/Records.h"
#include "support/TestGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

using testsupport::stateWith;

// The document holds a filter with no tree, a name defined twice, a misspelt grouping element, and
// a comment and stray text inside filters that must not change the trees.
const char* const kFilters = R"(<?xml version="1.0"?>
<game>
  <plugin name="vanilla" class="oxmere.Vanilla"/>
  <colourfilter name="empty"/>
  <colourfilter name="everyone"><and/></colourfilter>
  <colourfilter name="live-active">
    <and>
      <!-- both must hold -->
      <filter plugin="vanilla" property="live" condition="true"/>
      <filter plugin="vanilla" property="active" condition="true">ignored</filter>
    </and>
  </colourfilter>
  <colourfilter name="dead-or-ghost">
    <or>
      <filter plugin="ghost" property="live" condition="true"/>
      <filter plugin="vanilla" property="live" condition="false"/>
    </or>
  </colourfilter>
  <colourfilter name="misspelt"><adn><filter plugin="vanilla" property="live" condition="true"/><filter plugin="vanilla" property="active" condition="true"/></adn></colourfilter>
  <colourfilter name="everyone"><filter/></colourfilter>
</game>
)";

class ColourFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = testsupport::makeTempDir("colour") + "/config.xml";
    std::ofstream(path) << kFilters;
    Config::init(path);
    plugins.put("vanilla", new Vanilla());
  }
  // Searches the loaded filters by name, returning null if none has it.
  ColourFilter* filter(const std::string& name) {
    for (auto& [n, f] : Config::getColourFilters())
      if (n == name) return f.get();
    return nullptr;
  }
  PluginMap plugins;
};

TEST_F(ColourFilterTest, DocumentOrderAndReplacementInPlace) {
  std::vector<std::string> names;
  for (auto& [n, f] : Config::getColourFilters()) names.push_back(n);
  // The second "everyone" takes the first one's place, so five names remain in document order.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "everyone", "live-active", "dead-or-ghost",
                                             "misspelt"}));
  // The replacement's bare filter element has no plugin, property or condition, shown as "[:=]".
  EXPECT_EQ(filter("everyone")->debugName(), "([:=])");
  // Config hands back the same container on each call rather than a fresh one.
  EXPECT_EQ(&Config::getColourFilters(), &Config::getColourFilters());
}

TEST_F(ColourFilterTest, TreesMatchStates) {
  struct Case {
    const char* filter;
    const char* debug;
    bool liveActive, liveIdle, dead;
  };
  // The misspelt element groups its children as an "or", so a live but idle assassin matches. A
  // filter with no tree matches no one.
  const Case cases[] = {
      {"empty", "()", false, false, false},
      {"live-active", "(([vanilla:live=true]&[vanilla:active=true]))", true, false, false},
      {"dead-or-ghost", "(([ghost:live=true]|[vanilla:live=false]))", false, false, true},
      {"misspelt", "(([vanilla:live=true]|[vanilla:active=true]))", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ColourFilter* f = filter(c.filter);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->debugName(), c.debug);
    EXPECT_EQ(f->matchAssassinState(plugins, stateWith(true, true)), c.liveActive);
    EXPECT_EQ(f->matchAssassinState(plugins, stateWith(true, false)), c.liveIdle);
    EXPECT_EQ(f->matchAssassinState(plugins, stateWith(false, false)), c.dead);
  }
  // An empty `and` under the colourfilter: everyone, until replaced later in the file.
  std::string path = testsupport::makeTempDir("colour2") + "/config.xml";
  std::ofstream(path) << "<game><colourfilter name=\"all\">\n  <and/>\n</colourfilter></game>";
  Config::init(path);
  EXPECT_TRUE(filter("all")->matchAssassinState(plugins, stateWith(false, false)));
  EXPECT_EQ(filter("all")->debugName(), "(())");
}

}  // namespace
}  // namespace oxmere
