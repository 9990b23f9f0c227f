// The rule plugins' console commands run through the console program: dump-dot,
// dump-deadlines, print-police and change-class on a small game, before and after
// a death.
#include <gtest/gtest.h>

#include "console/PluginVantrelTest.h"

namespace oxmere {
namespace {

class PluginCommandsTest : public PluginVantrelTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"targets\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>"
           "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"default-extension\">7</property>"
           "<property name=\"warning\">2</property></plugin>"
           "<plugin name=\"classes\" class=\"oxmere.mulberry.Mulberry\">"
           "<property name=\"class-1-name\">Mafia</property></plugin>"
           "<plugin name=\"police\" class=\"oxmere.pistachio.Pistachio\">"
           "<property name=\"default-rank\">Constable</property>"
           "<property name=\"default-num-rank\">0</property></plugin>";
  }
  struct Run {
    std::vector<std::string> words;
    std::string out;
  };
  void expectOutputs(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
      SCOPED_TRACE(testing::PrintToString(run.words));
      const std::string before = changes();
      const auto r = vantrel(run.words);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, run.out);
      EXPECT_EQ(r.err, "");
      // Listing commands store nothing.
      EXPECT_EQ(changes(), before);
    }
  }
  // A stored state change of the targets plugin's kind, naming another assassin.
  void link(int event, int hunter, int target) {
    sql("INSERT INTO " + t("_statechanges") +
        " (class, event, assassin, pluginName, field, processed, value) VALUES "
        "('oxmere.PluginStateChange', " +
        std::to_string(event) + ", " + std::to_string(hunter) +
        ", 'tuttifrutti', 'entarget', 0, '__::oxmere.Assassin(" + std::to_string(target) + ")')");
  }
};

TEST_F(PluginCommandsTest, PluginCommandsAreListedWithTheBuiltIns) {
  const auto r = raw({"-f", configPath});
  EXPECT_EQ(r.status, 1);
  for (const char* word : {"\tchange-class\n", "\tdump-deadlines\n", "\tdump-dot\n",
                           "\tprint-police\n", "\tadd-event\n"})
    EXPECT_NE(r.err.find(word), std::string::npos) << word;
}

TEST_F(PluginCommandsTest, ListingsOfASmallGame) {
  expectOutputs({
      {{"dump-dot"}, "digraph Targetting {\n}\n"},
      {{"print-police"}, ""},
      {{"dump-deadlines"}, ""},
  });

  // Made a month before the acting time: seed, targetting, competence days, no
  // class, police and rank (the input then ends, so the rest are defaults).
  const char* made = "1-2-2027 12:00:00";
  addAssassinWith("Ann", "Shadow", "1\n\n\nn\n\ny\nChief\n", made);
  addAssassinWith("Bob", "Blade", "2\n\n30\nn\n\ny\n", made);
  addAssassinWith("Cat", "Claw", "3\n\n\n", made);
  addAssassinWith("Dan", "Dagger", "4\nn\n", made);  // not taking part in targetting
  const int links = addEventRow("", "1803119400000");
  link(links, 1, 2);
  link(links, 2, 3);
  link(links, 3, 1);
  link(links, 3, 4);

  const std::string week = "8-2-2027 12:00:00";
  expectOutputs({
      {{"dump-dot"},
       "digraph Targetting {\n\"Ann\" -> \"Bob\";\n\"Bob\" -> \"Cat\";\n\"Cat\" -> \"Ann\";\n}\n"},
      {{"print-police"}, "Chief Ann\nConstable Bob\n"},
      {{"dump-deadlines"},
       "Ann," + week + "\nBob,3-3-2027 12:00:00\nCat," + week + "\nDan," + week + "\n"},
      {{"dump-deadlines", "-i"}, ""},
      {{"change-class"}, ""},
  });

  // Bob killed by Ann, Cat made incompetent.
  const int death = addEventRow("[P1] killed [P2]", "1803200000000");
  sql("INSERT INTO " + t("_statechanges") +
      " (class, event, assassin, pluginName, field, processed, value) VALUES ('oxmere.Death', " +
      std::to_string(death) + ", 2, 'vanilla', 'killed-by', 0, '__::oxmere.Assassin(1)')");
  storeProperty(3, "competency", "competent", "false", "1803200000000");
  expectOutputs({
      {{"dump-dot"}, "digraph Targetting {\n\"Cat\" -> \"Ann\";\n}\n"},
      {{"print-police"}, "Chief Ann\n"},
      {{"dump-deadlines"}, "Ann," + week + "\nDan," + week + "\n"},
      {{"dump-deadlines", "-i"}, "Cat," + week + "\n"},
  });
}

}  // namespace
}  // namespace oxmere
