/*
 * Tests the Mulberry plugin, configured several times in one game so each auto-assign spelling and
 * class-numbering layout can be checked side by side. The configuration's plugins supply the class
 * lists and auto-assign flags. New-assassin questions record a class only when the yes/no answer
 * agrees. The update-state tests show that questions are asked per assassin without a class and
 * that answers are matched to the assassin, not to the player's name. The final test shows a
 * plugin with no classes asks nothing.
 */
#include "rules/mulberry/Mulberry.h"

#include <gtest/gtest.h>

#include "support/PluginGame.h"

namespace oxmere::mulberry {
namespace {

using testsupport::commitRecords;

class MulberryTest : public testsupport::PluginGameTest {
 protected:
  // Five plugins differ only in their auto-assign value. `*autoAssign` is false for the empty
  // literal, so m-none carries no auto-assign property at all.
  std::string extraConfigXml() override {
    std::string xml;
    for (auto [name, autoAssign] : {std::pair{"m-yes", "yes"},
                                    {"m-Yes", "Yes"},
                                    {"m-TRUE", "TRUE"},
                                    {"m-1", "1"},
                                    {"m-none", ""}}) {
      xml += std::string("<plugin name=\"") + name + "\" class=\"oxmere.mulberry.Mulberry\">";
      if (*autoAssign)
        xml += std::string("<property name=\"auto-assign\">") + autoAssign + "</property>";
      // Classes 1, 2 and 4 are given with no class 3, so class 4 sits beyond a gap in the
      // numbering.
      xml +=
          "<property name=\"class-1-name\">Mafia</property>"
          "<property name=\"class-2-name\">Town</property>"
          "<property name=\"class-4-name\">Ghost</property></plugin>";
    }
    // "gap" has classes 1 and 3; "bare" has no classes and auto-assign set to false.
    return xml +
           "<plugin name=\"gap\" class=\"oxmere.mulberry.Mulberry\">"
           "<property name=\"class-1-name\">Only</property>"
           "<property name=\"class-3-name\">Lost</property></plugin>"
           "<plugin name=\"bare\" class=\"oxmere.mulberry.Mulberry\">"
           "<property name=\"auto-assign\">false</property></plugin>";
  }
  // Defaults to m-none, the plugin without an auto-assign property; dynamic_cast yields null if
  // the named plugin is not a Mulberry.
  Mulberry* mulberry(const std::string& name = "m-none") {
    return dynamic_cast<Mulberry*>(plugin(name));
  }
};

TEST_F(MulberryTest, SettingsAndClassLevelParts) {
  // "yes" in any case and "TRUE" read as true; "1" and an absent property read as false.
  const std::pair<const char*, bool> cases[] = {
      {"m-yes", true}, {"m-Yes", true}, {"m-TRUE", true}, {"m-1", false}, {"m-none", false}};
  for (auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mulberry(name)->isAutoAssign(), expected);
    // Ghost (class 4) is expected to be missing: the list ends at the first unset number, as "gap"
    // shows with Lost.
    EXPECT_EQ(mulberry(name)->getClasses(), (std::vector<std::string>{"Mafia", "Town"}));
  }
  EXPECT_EQ(mulberry("gap")->getClasses(), std::vector<std::string>{"Only"});
  const PluginClass* c = PluginRegistry::find("oxmere.mulberry.Mulberry");
  EXPECT_EQ(c->getDescription(), "Mafia game plugin. Assigns assassins to different classes.");
  auto props = c->getConfigProperties();
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].getName() + "|" + props[0].getDescription() + "|" + props[0].getDefault(),
            "auto-assign|Automatically Assign Classes|true");
  // change-class runs and changes nothing.
  EXPECT_EQ(
      captured([&] { mulberry()->getCommands().at("change-class")->command(plugins, {}, 0); }), "");
}

TEST_F(MulberryTest, NewAssassinClass) {
  Assassin* a = newAssassin("Ann");
  QuestionList q = mulberry()->getQuestions(a->getAssassinViewer(), {});
  // The bracket holds the current answer, so "0 of 2" means option index 0 of the two classes.
  EXPECT_EQ(describe(q), "Give Class [no];Class [0 of 2]");
  // Index 1 selects Town.
  std::dynamic_pointer_cast<OptionQuestion>(q[1])->setAnswer(1);
  Event* no = newEvent(1000);
  mulberry()->returnQuestions(a->getAssassinViewer(), no->getEventViewer(), {}, q);
  // While Give Class is still no, the selected class is discarded and no change is filed.
  EXPECT_EQ(changesOf(no), "");
  std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(true);
  Event* yes = newEvent(1000);
  mulberry()->returnQuestions(a->getAssassinViewer(), yes->getEventViewer(), {}, q);
  EXPECT_EQ(changesOf(yes), "Ann m-none/class=Town");
}

TEST_F(MulberryTest, UpdateAsksForAssassinsWithoutClassAndMatchesByAssassin) {
  // An answer about one Ann was given to every player named Ann.
  Assassin* ann = activeAssassin("Ann");
  Assassin* bob = activeAssassin("Bob");
  // A second assassin with the same player name as Ann.
  Assassin* twin = activeAssassin("Ann");
  set(newEvent(2000), bob, "m-none", "class", "Mafia");
  set(newEvent(2000), bob, "m-1", "class", "Mafia");
  // Commits so that everyone() sees Bob's classes; Bob already has one under m-none and is not
  // asked.
  commitRecords();
  ViewMap states = everyone();
  Event* update = newEvent(5000);
  // The auto-assign plugin returns no questions here.
  EXPECT_EQ(mulberry("m-yes")->updateState(states, {}, update->getEventViewer()), std::nullopt);
  QuestionList q = mulberry()->updateState(states, {}, update->getEventViewer()).value();
  EXPECT_EQ(describe(q), "Select Class for Ann [0 of 2];Select Class for Ann [0 of 2]");
  std::dynamic_pointer_cast<OptionQuestion>(q[0])->setAnswer(1);
  // Only the first Ann's answer comes back: only she gets a class.
  EXPECT_EQ(mulberry()->updateState(states, {q[0]}, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Ann m-none/class=Town");
  EXPECT_EQ(update->getStateChanges().at(0)->getAssassinViewer(), AssassinViewer(ann));
  EXPECT_TRUE(mulberry()->assassinHasProperty(states.at(AssassinViewer(bob)), "class", "Mafia"));
  // states was taken before the update, so Ann has no class there, and an unset class does not
  // match even an empty value.
  EXPECT_FALSE(mulberry()->assassinHasProperty(states.at(AssassinViewer(ann)), "class", ""));
  commitRecords();
  // The other Ann got a class meanwhile: her late answer does not overwrite it.
  set(newEvent(3000), twin, "m-none", "class", "Mafia");
  commitRecords();
  Event* late = newEvent(6000);
  // The answer in q[1] is for twin, who now holds Mafia, so nothing is filed.
  EXPECT_EQ(mulberry()->updateState(everyone(), {q[1]}, late->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(late), "");
  // With a fresh state, every assassin has a class and nothing is left to ask.
  EXPECT_EQ(mulberry()->updateState(everyone(), {}, update->getEventViewer()), std::nullopt);
}

TEST_F(MulberryTest, NoClassConfiguredAsksNothingInUpdateState) {
  // With no class configured update-state asked an option question over an empty list.
  activeAssassin("Ann");
  commitRecords();
  Event* update = newEvent(5000);
  // With no classes there is nothing to choose from, so no question is asked and no change is
  // filed.
  EXPECT_EQ(mulberry("bare")->updateState(everyone(), {}, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "");
}

}  // namespace
}  // namespace oxmere::mulberry
