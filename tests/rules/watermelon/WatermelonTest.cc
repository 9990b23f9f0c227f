/*
 * Drives the Watermelon plugin through a game fixture. Event questions ask, for each participant,
 * whether to make them wanted and for what crime, and the returned answers become state changes on
 * that event. Update questions offer redemption to each assassin who is currently wanted. Answers
 * are applied against the states passed in with them, so a redemption changes only the assassins
 * who were asked about.
 */
#include "rules/watermelon/Watermelon.h"

#include <gtest/gtest.h>

#include "support/PluginGame.h"

namespace oxmere::watermelon {
namespace {

using testsupport::commitRecords;

class WatermelonTest : public testsupport::PluginGameTest {
 protected:
  std::string extraConfigXml() override {
    // Registers the plugin under the name "wanted", which is also the plugin name on the recorded
    // changes such as "Ann wanted/wanted=true".
    return "<plugin name=\"wanted\" class=\"oxmere.watermelon.Watermelon\"></plugin>";
  }
  Watermelon* wanted() { return dynamic_cast<Watermelon*>(plugin("wanted")); }
};

TEST_F(WatermelonTest, EventQuestionsMakeParticipantsWanted) {
  EXPECT_EQ(PluginRegistry::find("oxmere.watermelon.Watermelon")->getDescription(),
            "Set a `wanted' flag on assassins.");
  Assassin* ann = activeAssassin("Ann");
  Assassin* bob = activeAssassin("Bob");
  Assassin* cat = activeAssassin("Cat");
  Event* e = newEvent(2000);
  e->addParticipant(ann, nullptr);
  e->addParticipant(bob, nullptr);
  e->addParticipant(cat, nullptr);
  // Questions come in pairs for each participant, in the order the participants were added: a
  // yes/no question at an even index, and a crime text question at the odd index after it.
  QuestionList q = wanted()->getQuestions(e->getEventViewer(), {});
  EXPECT_EQ(describe(q),
            "Make Ann wanted? [no];Crime: [];Make Bob wanted? [no];Crime: [];"
            "Make Cat wanted? [no];Crime: []");
  std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(true);
  std::dynamic_pointer_cast<TextQuestion>(q[1])->setAnswer("");
  std::dynamic_pointer_cast<TextQuestion>(q[3])->setAnswer("Arson");  // not made wanted
  std::dynamic_pointer_cast<YesNoQuestion>(q[4])->setAnswer(true);
  std::dynamic_pointer_cast<TextQuestion>(q[5])->setAnswer("Theft");
  wanted()->returnQuestions(e->getEventViewer(), {}, q);
  // Only participants answered yes get changes. Ann's empty crime is still written, while Bob's
  // crime is dropped because his question stayed at no.
  EXPECT_EQ(changesOf(e),
            "Ann wanted/wanted=true;Ann wanted/crime=;Cat wanted/wanted=true;"
            "Cat wanted/crime=Theft");
}

TEST_F(WatermelonTest,
       SomeoneMadeWantedWhileTheUmpireAnswersDoesNotTakeAnotherAssassinsRedemption) {
  // Bob comes first in the map; only Cat is wanted when asked.
  Assassin* bob = activeAssassin("Bob");
  Assassin* cat = activeAssassin("Cat");
  set(newEvent(2000), cat, "wanted", "wanted", "true");
  commitRecords();
  Event* update = newEvent(5000);
  // The first call, with no answers, returns the questions; at this point only Cat is wanted.
  QuestionList q = wanted()->updateState(everyone(), {}, update->getEventViewer()).value();
  ASSERT_EQ(describe(q), "Redeem Cat? [no]");
  std::dynamic_pointer_cast<YesNoQuestion>(q[0])->setAnswer(true);
  // Bob is made wanted before the answer comes back.
  set(newEvent(3000), bob, "wanted", "wanted", "true");
  commitRecords();
  ViewMap states = everyone();
  // The second call, given the answered questions, returns no further questions and writes only
  // Cat's redemption into the update event. Bob, made wanted at 3000, is left wanted even though
  // he sorts before Cat.
  EXPECT_EQ(wanted()->updateState(states, q, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Cat wanted/wanted=false");
  EXPECT_TRUE(wanted()->assassinHasProperty(states.at(AssassinViewer(bob)), "wanted", "true"));
}

TEST_F(WatermelonTest, UpdateOffersRedemptionOfTheWanted) {
  Assassin* ann = activeAssassin("Ann");
  Assassin* bob = activeAssassin("Bob");
  Assassin* cat = activeAssassin("Cat");
  commitRecords();
  Event* update = newEvent(5000);
  // With nobody wanted there is nothing to ask, so no questions come back.
  EXPECT_EQ(wanted()->updateState(everyone(), {}, update->getEventViewer()), std::nullopt);
  set(newEvent(2000), ann, "wanted", "wanted", "true");
  set(newEvent(2000), ann, "wanted", "crime", "Arson");
  set(newEvent(2000), cat, "wanted", "wanted", "true");
  commitRecords();
  ViewMap states = everyone();
  QuestionList q = wanted()->updateState(states, {}, update->getEventViewer()).value();
  EXPECT_EQ(describe(q), "Redeem Ann? [no];Redeem Cat? [no]");
  std::dynamic_pointer_cast<YesNoQuestion>(q[1])->setAnswer(true);
  EXPECT_EQ(wanted()->updateState(states, q, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Cat wanted/wanted=false");

  // An assassin never made wanted reads as wanted false. assassinHasProperty answers false for
  // Ann's crime even though it was set to Arson, and the plugin sends no email and offers no
  // commands.
  EXPECT_TRUE(wanted()->assassinHasProperty(states.at(AssassinViewer(bob)), "wanted", "false"));
  EXPECT_TRUE(wanted()->assassinHasProperty(states.at(AssassinViewer(ann)), "wanted", "true"));
  EXPECT_FALSE(wanted()->assassinHasProperty(states.at(AssassinViewer(ann)), "crime", "Arson"));
  EXPECT_FALSE(wanted()->playerNeedsEmail(states.at(AssassinViewer(ann))));
  EXPECT_EQ(wanted()->generateEmail(states.at(AssassinViewer(ann)), states), std::nullopt);
  EXPECT_TRUE(wanted()->getCommands().empty());
}

}  // namespace
}  // namespace oxmere::watermelon
