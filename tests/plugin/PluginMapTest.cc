// Finding a plugin by a name from outside: a form field or a state change may carry
// the name the plugin files its changes under rather than its configured one.
#include "plugin/PluginMap.h"

#include <gtest/gtest.h>

#include "plugin/Plugin.h"

namespace oxmere {
namespace {

class NamedPlugin : public Plugin {
 public:
  NamedPlugin(const std::string& configured, std::string filed = "") : filed(std::move(filed)) {
    setPluginName(configured);
  }
  std::string getPluginName() const override {
    return filed.empty() ? Plugin::getPluginName() : filed;
  }

 private:
  std::string filed;
};

TEST(PluginMapTest, LookupByConfiguredNameThenFilingNameThenIgnoringCase) {
  // The set-up page proposes "Tuttifrutti" while the targets plugin's changes and
  // fields carry "tuttifrutti": looking the plugin up by that name found nothing.
  NamedPlugin targets("Tuttifrutti", "tuttifrutti");
  NamedPlugin chocolate("chocolate");
  NamedPlugin shadow("CHOCOLATE");
  PluginMap plugins;
  plugins.put("Tuttifrutti", &targets);
  plugins.put("CHOCOLATE", &shadow);
  plugins.put("chocolate", &chocolate);
  struct Case {
    const char* name;
    Plugin* found;
  };
  for (const Case& c :
       {Case{"Tuttifrutti", &targets}, Case{"tuttifrutti", &targets}, Case{"TUTTIFRUTTI", &targets},
        Case{"chocolate", &chocolate}, Case{"CHOCOLATE", &shadow}, Case{"Chocolate", &shadow},
        Case{"vanilla", nullptr}, Case{"", nullptr}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugins.lookup(c.name), c.found);
  }
  EXPECT_EQ(plugins.get("tuttifrutti"), nullptr);
}

}  // namespace
}  // namespace oxmere
