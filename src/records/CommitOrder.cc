// The commit order of DatabaseBackend::commitAll. It names every record class, so it
// lives in the records layer rather than in the storage layer under it.
#include "store/DatabaseBackend.h"

#include "exceptions/SQLException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"

namespace oxmere {

void DatabaseBackend::commitAll() {
  if (writingEnded) return;
  // A record writes the records it refers to before itself; this order does the
  // rest, so no row is ever stored that refers to an id not yet stored. One
  // transaction: a command whose commit fails halfway stores nothing.
  withCommitChecks([] {
    transaction([] {
      Pseudonym::commitAll();
      Player::commitAll();
      // After the players, so that a password changed by a command wins over the
      // one a player object read.
      writeAuthenticationDetails();
      Assassin::commitAll();
      Event::commitAll();
      Report::commitAll();
      StateChange::commitAll();
    });
  });
  // Only now is what they report stored.
  const auto actions = std::move(committedActions);
  committedActions.clear();
  for (const auto& action : actions) action();
}

std::optional<std::string> DatabaseBackend::commitAllAfterResult() {
  std::optional<std::string> lost;
  try {
    commitAll();
  } catch (const SQLException& e) {
    // Rolled back whole; the records stand in memory as if written.
    lost = Exception::messageOf(e).value_or("the database failed");
  }
  // The road's own commit follows: it must not reach for a server that may be gone.
  writingEnded = true;
  return lost;
}

}  // namespace oxmere
