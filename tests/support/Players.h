// The players and assassins tests start from, made three ways: as new records in
// memory (written at the next commit), as rows written straight to the tables, or
// as the answers the console's add-player dialogues read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "support/Records.h"

namespace testsupport {

// A player's details in the order the console asks for them. A detail left empty
// stays empty in memory and takes the dialogue's default at the console; the
// initialisers let a test name only the details it needs.
struct PlayerDetails {
  std::string name = "";
  std::string email = "";
  std::string college = "";
  std::string address = "";
  std::string waterStatus = "";
  std::string notes = "";
};

// A new player with these details and one new assassin of that player; nothing is
// stored until the next commit. Setting an empty detail changes nothing on a new
// player, whose details start empty, so every field is set.
inline oxmere::Assassin* newAssassin(const PlayerDetails& details) {
  auto* p = new oxmere::Player();
  p->setName(details.name);
  p->setEmail(details.email);
  p->setCollege(details.college);
  p->setAddress(details.address);
  p->setWaterStatus(details.waterStatus);
  p->setNotes(details.notes);
  auto* a = new oxmere::Assassin();
  a->setPlayer(p);
  return a;
}

// Rows for players 1, 2, ... by name, each with the assassin of the same id and,
// unless its pseudonym is empty, one pseudonym (ids 1, 2, ... in that order).
inline void storeAssassinRows(const std::vector<std::pair<std::string, std::string>>& players) {
  std::string playerRows, assassinRows, pseudonymRows;
  int psid = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    const auto& [name, pseudonym] = players[i];
    const std::string sep = i == 0 ? "" : ", ";
    playerRows += sep + "(" + id + ", '" + oxmere::Tools::escape(name) + "')";
    assassinRows += sep + "(" + id + ", " + id + ")";
    if (pseudonym.empty()) continue;
    if (psid++ > 0) pseudonymRows += ", ";
    pseudonymRows +=
        "(" + std::to_string(psid) + ", " + id + ", '" + oxmere::Tools::escape(pseudonym) + "')";
  }
  sql("INSERT INTO " + T("_players") + " (pid, name) VALUES " + playerRows);
  sql("INSERT INTO " + T("_assassins") + " (aid, pid) VALUES " + assassinRows);
  if (!pseudonymRows.empty())
    sql("INSERT INTO " + T("_pseudonyms") + " (psid, assassin, pseudonym) VALUES " + pseudonymRows);
}

// The console's answers to the player questions, one line each, then "y" to
// "Is this correct?".
inline std::string playerAnswers(const PlayerDetails& d) {
  return d.name + "\n" + d.email + "\n" + d.college + "\n" + d.address + "\n" + d.waterStatus +
         "\n" + d.notes + "\ny\n";
}

// The answers add-player-with-assassin reads for a player with an active assassin
// under `pseudonym` ("" for none); `assassinAnswers` answers what follows the
// pseudonym: the plugins' questions and "Are these details correct?".
inline std::string playerWithAssassinAnswers(const PlayerDetails& d, const std::string& pseudonym,
                                             const std::string& assassinAnswers) {
  return playerAnswers(d) + "y\n" + pseudonym + "\n" + assassinAnswers;
}

}  // namespace testsupport
