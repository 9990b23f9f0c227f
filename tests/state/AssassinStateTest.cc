/*
 * Checks an assassin's in-memory state: the starting properties under the "vanilla" plugin,
 * per-plugin property maps whose field names are cut to 20 characters, pseudonym bookkeeping, the
 * parsing of truth and number values, and copying. getState hands out copies, and deepClone shares
 * the assassin and pseudonym records but not the state around them. The state viewer reads the
 * same values as the state.
 */
#include "state/AssassinState.h"

#include <gtest/gtest.h>

#include "exceptions/NumberFormatException.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "state/AssassinStateViewer.h"
#include "support/Players.h"

namespace oxmere {
namespace {

// New records in memory only: nothing here needs the database.
Assassin* makeAssassin(const std::string& name) {
  // The player's name and address feed the starting "name" and "email" properties read back below.
  return testsupport::newAssassin({name, name + "@example.org", "Kings", "1 Road", "Full", ""});
}

Pseudonym* makePseudonym(const std::string& text) {
  auto* p = new Pseudonym();
  p->setValue(text);
  return p;
}

TEST(AssassinStateTest, StartingState) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  EXPECT_TRUE(s.isAlive());
  EXPECT_FALSE(s.isActive());
  EXPECT_EQ(s.getTextProperty("vanilla", "email"), "Ann@example.org");
  EXPECT_EQ(s.getTextProperty("vanilla", "name"), "Ann");
  EXPECT_TRUE(s.getPseudonyms().empty());
  EXPECT_EQ(s.getTextProperty("vanilla", "pseudonym"), "");
  EXPECT_EQ(s.getKnownPlugins(), std::vector<std::string>{"vanilla"});
}

TEST(AssassinStateTest, StartingStateOfAnAssassinWithoutPlayerHasOnlyTheFlags) {
  AssassinState& s = *new AssassinState(new Assassin());
  EXPECT_TRUE(s.isAlive());
  // With no player the vanilla map holds only two entries, and isAlive still reads true.
  EXPECT_EQ(s.getState("vanilla")->size(), 2u);
}

TEST(AssassinStateTest, FieldNamesAreCutTo20Characters) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  s.setProperty("p", "abcdefghijklmnopqrstuvwxy", std::string("v"));
  // The 25-character name was stored under its first 20 characters. A lookup with the long name is
  // cut the same way, so both lookups find v.
  EXPECT_EQ(s.getTextProperty("p", "abcdefghijklmnopqrst"), "v");
  EXPECT_EQ(s.getTextProperty("p", "abcdefghijklmnopqrstuvwxy"), "v");
  EXPECT_EQ(s.getState("p")->count("abcdefghijklmnopqrst"), 1u);
}

TEST(AssassinStateTest, FieldNamesAreCutByCharactersNotBytes) {
  // Symptom: a field name with accents was cut by bytes, short and through a character.
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  s.setProperty("p", "ééééééééééééééééééééxyz", std::string("v"));
  EXPECT_EQ(s.getState("p")->count("éééééééééééééééééééé"), 1u);
  // The stored key keeps 20 é characters, not 20 bytes. A lookup with 21 é characters is cut to
  // the same key.
  EXPECT_EQ(s.getTextProperty("p", "ééééééééééééééééééééé"), "v");
}

TEST(AssassinStateTest, PseudonymsJoinedAndRemoved) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  Pseudonym* red = makePseudonym("Red");
  Pseudonym* blue = makePseudonym("Blue");
  s.addPseudonym(red);
  s.addPseudonym(blue);
  // The formatted pseudonym joins the list in the order the pseudonyms were added, with " AKA "
  // between them.
  EXPECT_EQ(s.getTextProperty("vanilla", "pseudonym"), "Red AKA Blue");
  s.removePseudonym(blue);
  EXPECT_EQ(s.getTextProperty("vanilla", "pseudonym"), "Red");
  // The raw vanilla pseudonym entry still holds "Blue" after the removal. getTextProperty gives
  // the formatted list, not this entry.
  EXPECT_EQ(std::get<std::string>(s.getState("vanilla")->at("pseudonym")), "Blue");
  s.removePseudonym(blue);  // not there: nothing happens
  EXPECT_EQ(s.getPseudonyms().size(), 1u);
  EXPECT_EQ(s.getStateViewer().getPseudonyms(), std::vector<std::string>{"Red"});
}

TEST(AssassinStateTest, TruthAndNumberValues) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  // Of these texts, only the exact lowercase "true" reads as true. The other spellings and the
  // empty string read as false, as does a field never set.
  const std::pair<const char*, bool> truths[] = {
      {"true", true}, {"True", false}, {"TRUE", false}, {"yes", false}, {"", false}};
  for (auto& [text, expected] : truths) {
    SCOPED_TRACE(text);
    s.setProperty("p", "b", std::string(text));
    EXPECT_EQ(s.getBoolProperty("p", "b"), expected);
  }
  EXPECT_FALSE(s.getBoolProperty("p", "never-set"));

  s.setIntProperty("p", "n", -5);
  EXPECT_EQ(s.getTextProperty("p", "n"), "-5");
  s.setProperty("p", "n", std::string("12"));
  EXPECT_EQ(s.getIntProperty("p", "n"), 12);
  EXPECT_EQ(s.getStateViewer().getIntProperty("p", "n"), 12);
  // Each of these must throw, through the state and through its viewer alike: empty, letters,
  // trailing letters, a leading space, 2147483648 (one past the 32-bit maximum of 2147483647) and
  // a decimal.
  for (const char* bad : {"", "abc", "12abc", " 12", "2147483648", "1.5"}) {
    SCOPED_TRACE(bad);
    s.setProperty("p", "n", std::string(bad));
    EXPECT_THROW(s.getIntProperty("p", "n"), NumberFormatException);
    EXPECT_THROW(s.getStateViewer().getIntProperty("p", "n"), NumberFormatException);
  }
  EXPECT_THROW(s.getIntProperty("p", "missing"), NumberFormatException);
  // A field holding an entity reference rather than text is not a number either.
  s.setProperty("p", "r", static_cast<CanonicalEntity*>(s.getAssassin()));
  EXPECT_THROW(s.getIntProperty("p", "r"), NumberFormatException);
}

TEST(AssassinStateTest, GetStateIsACopy) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  EXPECT_FALSE(s.getState("never").has_value());
  auto copy = s.getState("vanilla");
  (*copy)["alive"] = std::string("false");
  EXPECT_TRUE(s.isAlive());
}

TEST(AssassinStateTest, DeepCloneIsIndependent) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  s.addPseudonym(makePseudonym("Red"));
  AssassinState* c = s.deepClone();
  c->setAlive(false);
  c->addPseudonym(makePseudonym("Blue"));
  EXPECT_TRUE(s.isAlive());
  EXPECT_FALSE(c->isAlive());
  EXPECT_EQ(s.getPseudonymFormattedString(), "Red");
  EXPECT_EQ(c->getPseudonymFormattedString(), "Red AKA Blue");
  // The clone keeps the same Assassin and Pseudonym objects by pointer; only the state around them
  // is separate.
  EXPECT_EQ(c->getAssassin(), s.getAssassin());
  EXPECT_EQ(c->getPseudonyms()[0], s.getPseudonyms()[0]);
}

TEST(AssassinStateTest, ViewReadsRecordValuesAsStoredReferences) {
  AssassinState& s = *new AssassinState(makeAssassin("Ann"));
  Assassin* other = Assassin::getByAid(7);
  s.setProperty("tuttifrutti", "target", static_cast<CanonicalEntity*>(other));
  AssassinStateViewer v = s.getStateViewer();
  // An entity value reads as text in the form "__::oxmere.Assassin(7)". getEntityProperty turns it
  // back into the record and gives null for plain text such as the name.
  EXPECT_EQ(v.getProperty("tuttifrutti", "target"), "__::oxmere.Assassin(7)");
  EXPECT_EQ(v.getEntityProperty("tuttifrutti", "target"), other);
  EXPECT_EQ(v.getEntityProperty("vanilla", "name"), nullptr);
  EXPECT_EQ(v.getAssassin().getAssassin(), s.getAssassin());
  // A viewer made directly from the state's address compares equal to the one getStateViewer
  // returned.
  EXPECT_TRUE(v == AssassinStateViewer(&s));
}

}  // namespace
}  // namespace oxmere
