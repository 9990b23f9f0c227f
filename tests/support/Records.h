// Helpers for record tests: the class commits in the backend's order, and quick
// reads of the game's tables on the test's own connection.
#pragma once

#include <string>

#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"
#include "state/AssassinState.h"
#include "store/DatabaseBackend.h"

namespace testsupport {

// A state of a new, unstored assassin with the given flags (no database needed).
inline oxmere::AssassinState* stateWith(bool alive, bool active) {
  auto* s = new oxmere::AssassinState(new oxmere::Assassin());
  s->setAlive(alive);
  s->setActive(active);
  return s;
}

inline void commitRecords() { oxmere::DatabaseBackend::commitAll(); }

inline std::string T(const std::string& suffix) {
  return *oxmere::DatabaseBackend::getPrefix() + suffix;
}

inline void sql(const std::string& statement) { oxmere::DatabaseBackend::query(statement).close(); }

// The rows of a one- or more-column select, each row's columns joined by "|",
// rows joined by ";" (NULL as "NULL").
inline std::string rows(const std::string& select, int columns) {
  oxmere::ResultSet rs = oxmere::DatabaseBackend::query(select);
  std::string out;
  while (rs.next()) {
    if (!out.empty()) out += ";";
    for (int c = 1; c <= columns; ++c) {
      if (c > 1) out += "|";
      // Read by position through a text column alias convention: c1, c2, ...
      auto v = rs.getString("c" + std::to_string(c));
      out += v ? *v : "NULL";
    }
  }
  return out;
}

}  // namespace testsupport
