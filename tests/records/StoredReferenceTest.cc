// The stored reference forms: reviving a record from its "__::class(id)" text and
// listing every record of a class, both defined with the record table.
#include "store/CanonicalEntity.h"

#include <gtest/gtest.h>

#include "exceptions/AssassinSQLException.h"
#include "exceptions/NotSerialisedEntityException.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

using namespace testsupport;

class CanonicalEntityTest : public GameTest {};

TEST_F(CanonicalEntityTest, DeSerialiseRevivesTheCachedRecord) {
  // Id 0 means no record and revives as nullptr.
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Player(0)"), nullptr);
  // This revives the same object getByPid returns, even though the players table has no row 7.
  CanonicalEntity* p7 = CanonicalEntity::deSerialise("__::oxmere.Player(7)");
  EXPECT_EQ(p7, Player::getByPid(7));
  // Text after the closing parenthesis is ignored.
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Player(7) and more"), p7);
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Assassin(3)"), Assassin::getByAid(3));
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Pseudonym(3)"), Pseudonym::getByPsid(3));
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Event(3)"), Event::getByID(3));
  EXPECT_EQ(CanonicalEntity::deSerialise("__::oxmere.Report(3)"), Report::getByRid(3));
  // toString writes the same form that deSerialise reads.
  EXPECT_EQ(p7->toString(), "__::oxmere.Player(7)");
  // No row 7: the stub fails only at its first getter.
  EXPECT_THROW(Player::getByPid(7)->getName(), AssassinSQLException);
}

TEST_F(CanonicalEntityTest, DeSerialiseRefusesMalformedAndUnregistered) {
  // Refused forms: no text, no prefix, no closing parenthesis, no parentheses, an empty or
  // non-numeric id, an id too large for a 32-bit int, a class without this reference form, and a
  // class name without its namespace.
  const std::optional<std::string> bad[] = {std::nullopt,
                                            "oxmere.Player(7)",
                                            "__::oxmere.Player(7",
                                            "__::oxmere.Player",
                                            "__::oxmere.Player()",
                                            "__::oxmere.Player(x7)",
                                            "__::oxmere.Player(99999999999)",
                                            "__::oxmere.Death(1)",
                                            "__::Player(1)"};
  for (const auto& text : bad) {
    SCOPED_TRACE(text.value_or("<absent>"));
    EXPECT_THROW(CanonicalEntity::deSerialise(text), NotSerialisedEntityException);
  }
  // A state change that does not exist fails in its lookup, reported the same way.
  EXPECT_THROW(CanonicalEntity::deSerialise("__::oxmere.StateChange(5)"),
               NotSerialisedEntityException);
}

TEST_F(CanonicalEntityTest, GetAllListsTheClassOfTheArgument) {
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES (1, 'Zed'), (2, 'Amy')");
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES (1, 1)");
  // Any record serves to name the class, even a player that was only looked up.
  std::vector<CanonicalEntity*> players = CanonicalEntity::getAll(Player::getByPid(1));
  ASSERT_EQ(players.size(), 2u);
  // Amy (pid 2) comes first even though her pid is higher, so the list is not ordered by pid.
  EXPECT_EQ(players[0], Player::getByPid(2));
  EXPECT_EQ(CanonicalEntity::getAll(Assassin::getByAid(1)).size(), 1u);
  // No events are stored here, so the list is empty. A null argument names no class and also gives
  // an empty list.
  EXPECT_TRUE(CanonicalEntity::getAll(Event::getByID(1)).empty());
  EXPECT_TRUE(CanonicalEntity::getAll(nullptr).empty());
}

}  // namespace
}  // namespace oxmere
