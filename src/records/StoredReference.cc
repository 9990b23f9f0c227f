// The stored reference forms of CanonicalEntity that name the record classes:
// reviving a reference by class name and listing every record of a class. They
// live with the records they name, so the base class names none of its subclasses.
#include "store/CanonicalEntity.h"

#include <functional>
#include <map>
#include <string_view>

#include "base/WholeNumber.h"
#include "exceptions/NotSerialisedEntityException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/StateChange.h"

namespace oxmere {

namespace {

using Lookup = CanonicalEntity* (*)(int);

// The record classes that a stored reference may name. The state-change kinds
// are deliberately absent: changes are never revived by a kind's name.
const std::map<std::string, Lookup>& recordClasses() {
  static const std::map<std::string, Lookup> table = {
      {"oxmere.Player", [](int id) -> CanonicalEntity* { return Player::getByID(id); }},
      {"oxmere.Assassin", [](int id) -> CanonicalEntity* { return Assassin::getByID(id); }},
      {"oxmere.Pseudonym", [](int id) -> CanonicalEntity* { return Pseudonym::getByID(id); }},
      {"oxmere.Event", [](int id) -> CanonicalEntity* { return Event::getByID(id); }},
      {"oxmere.Report", [](int id) -> CanonicalEntity* { return Report::getByID(id); }},
      {"oxmere.StateChange", [](int id) -> CanonicalEntity* { return StateChange::getByID(id); }},
  };
  return table;
}

template <class T>
std::vector<CanonicalEntity*> widen(const std::vector<T*>& list) {
  return std::vector<CanonicalEntity*>(list.begin(), list.end());
}

}  // namespace

CanonicalEntity* CanonicalEntity::deSerialise(const std::optional<std::string>& text) {
  static const std::string kMark = "__::";
  if (!text || text->compare(0, kMark.size(), kMark) != 0) throw NotSerialisedEntityException();
  size_t open = text->find('(', kMark.size());
  if (open == std::string::npos) throw NotSerialisedEntityException();
  size_t close = text->find(')', open + 1);
  if (close == std::string::npos) throw NotSerialisedEntityException();
  std::string className = text->substr(kMark.size(), open - kMark.size());
  std::optional<int> id = parseWhole<int, NumberRule::kExact>(
      std::string_view(*text).substr(open + 1, close - open - 1));
  if (!id) throw NotSerialisedEntityException();
  auto it = recordClasses().find(className);
  if (it == recordClasses().end()) throw NotSerialisedEntityException();
  try {
    return it->second(*id);
  } catch (const std::exception& e) {
    throw NotSerialisedEntityException(e);
  }
}

std::vector<CanonicalEntity*> CanonicalEntity::getAll(CanonicalEntity* of) {
  if (dynamic_cast<Event*>(of)) return widen(Event::getAllEvents());
  if (dynamic_cast<Assassin*>(of)) return widen(Assassin::getAllAssassinsOrderByRealName());
  if (dynamic_cast<Player*>(of)) return widen(Player::getAllPlayersOrderByName());
  if (dynamic_cast<Report*>(of)) return widen(Report::getAllReports());
  if (dynamic_cast<StateChange*>(of)) return widen(StateChange::getAll());
  if (dynamic_cast<Pseudonym*>(of)) return widen(Pseudonym::getAllPseudonyms());
  return {};
}

}  // namespace oxmere
