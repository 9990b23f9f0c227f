// The record pickers' markup and how a posted reference comes back as the record.
#include "forms/CanonicalEntityField.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/MultipleCanonicalEntityField.h"
#include "records/Player.h"
#include "records/PlayerViewer.h"
#include "records/Report.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

// Three players are made here, the first with <, &, > and ' in the name, so the markup has to
// escape it; ref(i) gives a player's reference, and option(i, ...) gives the option line the
// pickers should print for that player.
class PickerTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // When the base setup has skipped the test, this returns at once, so no players are made or
    // committed.
    if (IsSkipped()) return;
    for (const char* name : {"Ann <&> O'Neil", "Bob", "Cy"}) {
      auto* p = new Player();
      p->setName(name);
      players.push_back(p);
    }
    // Stores the new players before the tests print them or look them up again by reference.
    testsupport::commitRecords();
  }
  std::string ref(int i) const { return players[static_cast<size_t>(i)]->toString(); }
  std::string option(int i, const std::string& value, bool selected = false) const {
    // These are the fixture's names, in the same order as players, with markup characters escaped
    // as the page must show them.
    static const char* const kShown[] = {"Ann &lt;&amp;&gt; O&#39;Neil", "Bob", "Cy"};
    // For example, option(1, "1", true) gives "   <option value='1'
    // selected='selected'>Bob</option>\n".
    return "   <option value='" + value + (selected ? "' selected='selected'>" : "'>") + kShown[i] +
           "</option>\n";
  }

  std::vector<Player*> players;
};

TEST_F(PickerTest, OptionsShowThePrintableTextAndPostTheReference) {
  // Symptom: a printable text holding markup ran in the page.
  const std::string byReference = "<select name='victim'>\n" + option(0, ref(0)) +
                                  option(1, ref(1), true) + option(2, ref(2)) + "</select>\n";
  struct Case {
    std::string what;
    std::shared_ptr<CanonicalEntityField> field;
    std::string markup;
  };
  std::vector<PlayerViewer> views;
  for (Player* p : players) views.emplace_back(p);
  CanonicalEntityField::Collection viewCollection, recordCollection, texts = {std::string("a")};
  for (Player* p : players) {
    viewCollection.emplace_back(std::make_shared<PlayerViewer>(p));
    recordCollection.emplace_back(static_cast<CanonicalEntity*>(p));
  }
  // Each case uses one constructor form. An option is marked selected only when the default is
  // among the offered records. With the trailing true, the indexed forms post positions instead of
  // references. In the missing-row case the values stay 0 and 2, because a position counts the
  // left-out record. The multiple field still posts references when given true.
  const Case cases[] = {
      {"array of records",
       std::make_shared<CanonicalEntityField>("victim", "Victim", players, players[1]),
       byReference},
      {"array of views, default as a view",
       std::make_shared<CanonicalEntityField>("victim", "Victim", views, views[1]), byReference},
      {"collection of views, the first included",
       std::make_shared<CanonicalEntityField>("victim", "Victim", viewCollection, players[1]),
       byReference},
      {"collection of records, indexed",
       std::make_shared<CanonicalEntityField>("victim", "Victim", recordCollection, players[1],
                                              true),
       "<select name='victim'>\n" + option(0, "0") + option(1, "1", true) + option(2, "2") +
           "</select>\n"},
      {"default not among the records",
       std::make_shared<CanonicalEntityField>(
           "victim", "Victim", std::vector<Player*>{players[0], players[2]}, players[1]),
       "<select name='victim'>\n" + option(0, ref(0)) + option(2, ref(2)) + "</select>\n"},
      {"no records",
       std::make_shared<CanonicalEntityField>("victim", "Victim", std::vector<Player*>{}, nullptr),
       "<select name='victim'>\n</select>\n"},
      {"a collection of texts offers nothing",
       std::make_shared<CanonicalEntityField>("victim", "Victim", texts, nullptr),
       "<select name='victim'>\n</select>\n"},
      {"a record whose row is gone is left out",
       std::make_shared<CanonicalEntityField>(
           "victim", "Victim", std::vector<Player*>{players[0], Player::getByID(9999), players[2]},
           nullptr, true),
       "<select name='victim'>\n" + option(0, "0") + option(2, "2") + "</select>\n"},
      {"multiple: six rows, always references",
       std::make_shared<MultipleCanonicalEntityField>("who", "Who", players, players[2], true),
       "<select name='who' multiple='multiple' size='6'>\n" + option(0, ref(0)) +
           option(1, ref(1)) + option(2, ref(2), true) + "</select>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each field's whole printed markup is compared, so any change in spacing or attribute order
    // fails the case.
    EXPECT_EQ(c.field->print(), c.markup);
  }
}

TEST_F(PickerTest, PostedReferencesComeBackAsTheRecords) {
  // The posted reference comes back as the same Player object, and the pointers are compared.
  EXPECT_EQ(CanonicalEntityField::getResultEntity(ref(1)), players[1]);
  std::shared_ptr<Viewer> view = CanonicalEntityField::getResultViewer(ref(2));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getEntity(), players[2]);

  // A report has no view.
  EXPECT_EQ(CanonicalEntityField::getResultViewer(Report::getByID(5)->toString()), nullptr);
  // A reference to player 0 gives no view, just as a report's reference does.
  EXPECT_EQ(CanonicalEntityField::getResultViewer("__::oxmere.Player(0)"), nullptr);

  // The list functions keep the posted order: ref(2) then ref(0) come back as players[2] then
  // players[0].
  const std::vector<std::string> posted = {ref(2), ref(0)};
  EXPECT_EQ(MultipleCanonicalEntityField::getResultEntityList(posted),
            (std::vector<CanonicalEntity*>{players[2], players[0]}));
  const auto views = MultipleCanonicalEntityField::getResultViewerList(posted);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->getEntity(), players[2]);
  EXPECT_EQ(views[1]->getEntity(), players[0]);
}

}  // namespace
}  // namespace oxmere
