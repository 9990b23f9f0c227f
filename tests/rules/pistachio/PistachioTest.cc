/*
 * Tests the Pistachio police plugin with one configured instance whose default ranks differ from
 * the class's declared defaults. The tests check that the configured values seed the new-assassin
 * questions. A helper files police and rank changes, and the tests check that print-police lists
 * only living assassins flagged as police, each with its rank. They also check which state values
 * match a property query.
 */
#include "rules/pistachio/Pistachio.h"

#include <gtest/gtest.h>

#include "support/PluginGame.h"

namespace oxmere::pistachio {
namespace {

using testsupport::commitRecords;

class PistachioTest : public testsupport::PluginGameTest {
 protected:
  // These defaults differ from the declared ones (Constable, 0), so the question defaults show
  // that the configured values win.
  std::string extraConfigXml() override {
    return "<plugin name=\"police\" class=\"oxmere.pistachio.Pistachio\">"
           "<property name=\"default-rank\">Sergeant</property>"
           "<property name=\"default-num-rank\">3</property></plugin>";
  }
  Pistachio* police() { return dynamic_cast<Pistachio*>(plugin("police")); }
  // Files the police flag, and the rank unless it is empty, in one event at time 2000.
  Assassin* officer(const std::string& name, const std::string& flag, const std::string& rank) {
    Assassin* a = activeAssassin(name);
    Event* e = newEvent(2000);
    set(e, a, "police", "police", flag);
    if (!rank.empty()) set(e, a, "police", "rank", rank);
    return a;
  }
  // Runs the print-police command and returns what it writes to standard output.
  std::string printPolice() {
    return captured([&] { police()->getCommands().at("print-police")->command(plugins, {}, 0); });
  }
};

TEST_F(PistachioTest, ClassLevelParts) {
  const PluginClass* c = PluginRegistry::find("oxmere.pistachio.Pistachio");
  EXPECT_EQ(c->getDescription(), "Police plugin, designate as police, give ranks, etc.");
  std::string rows;
  for (const ConfigProperty& p : c->getConfigProperties())
    rows += p.getName() + "|" + p.getDescription() + "|" + p.getDefault() + "\n";
  EXPECT_EQ(rows,
            "default-rank|Default Rank (textual)|Constable\n"
            "default-num-rank|Default Rank (numerical)|0\n");
}

TEST_F(PistachioTest, NewAssassinAlwaysGetsAllThree) {
  Assassin* a = newAssassin("Ann");
  QuestionList q = police()->getQuestions(a->getAssassinViewer(), {});
  EXPECT_EQ(describe(q), "Make Police [no];Rank (textual) [Sergeant];Rank (numeric) [3]");
  std::dynamic_pointer_cast<TextQuestion>(q[1])->setAnswer("Inspector");
  std::dynamic_pointer_cast<TextQuestion>(q[2])->setAnswer("5");
  Event* e = newEvent(1000);
  police()->returnQuestions(a->getAssassinViewer(), e->getEventViewer(), {}, q);
  // All three answers are filed even when the assassin is not made police.
  EXPECT_EQ(changesOf(e), "Ann police/police=false;Ann police/rank=Inspector;Ann police/numrank=5");
}

TEST_F(PistachioTest, PrintPoliceAndProperty) {
  EXPECT_EQ(printPolice(), "");
  Assassin* ann = officer("Ann", "true", "Inspector");
  Assassin* dead = officer("Dee", "true", "Chief");
  kill(3000, ann, dead);
  officer("Bob", "false", "Constable");
  officer("Cat", "true", "");
  Assassin* never = activeAssassin("Eve");
  commitRecords();
  // A police assassin without a rank shows an empty one.
  EXPECT_EQ(printPolice(), "Inspector Ann\n Cat\n");
  EXPECT_TRUE(police()->assassinHasProperty(stateOf(ann), "police", "true"));
  // An unset flag does not match "false".
  EXPECT_FALSE(police()->assassinHasProperty(stateOf(never), "police", "false"));
  // The rank is not matched by a property query, even for the value Ann holds.
  EXPECT_FALSE(police()->assassinHasProperty(stateOf(ann), "rank", "Inspector"));
}

}  // namespace
}  // namespace oxmere::pistachio
