#include "web/RecordSteps.h"

#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/Exception.h"
#include "exceptions/NonExistentEntityException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "web/Ownership.h"
#include "web/RequestValues.h"

namespace oxmere {
namespace recordsteps {

namespace cgi = brackle::cgi;
using web::paragraph;
using web::textOf;

// The positional value "1" as a record id; nullopt when it is absent or empty. Text
// that is not a decimal number ends the request.
std::optional<int> positionalId(const ParamMap& params) {
  const std::optional<std::string> text = textOf(params, "1");
  if (!text || text->empty()) return std::nullopt;
  return parseWholeOrThrow<int, NumberRule::kExact>(*text);
}

// The records a step needs, each read once so that one naming no row fails here,
// before anything is written.
Player* storedPlayer(Player* player) {
  if (player == nullptr) throw Exception("No player was given");
  try {
    player->getName();
  } catch (const AssassinSQLException&) {
    throw NonExistentEntityException("There is no player numbered " +
                                     std::to_string(web::namedNumber(player->getPid())));
  }
  return player;
}

Assassin* storedAssassin(Assassin* assassin) {
  if (assassin == nullptr) throw Exception("No assassin was given");
  // An assassin row always names its player; a missing row leaves none.
  if (assassin->getId() == 0 || assassin->getPlayer() == nullptr)
    throw NonExistentEntityException("There is no assassin numbered " +
                                     std::to_string(web::namedNumber(assassin->getAid())));
  return assassin;
}

Pseudonym* storedPseudonym(Pseudonym* pseudonym) {
  if (pseudonym == nullptr) throw Exception("No pseudonym was given");
  try {
    pseudonym->getValue();
  } catch (const AssassinSQLException&) {
    throw NonExistentEntityException("There is no pseudonym numbered " +
                                     std::to_string(web::namedNumber(pseudonym->getPsid())));
  }
  return pseudonym;
}

Event* storedEvent(Event* event) {
  if (event == nullptr) throw Exception("No event was given");
  try {
    event->getHeadline();
  } catch (const AssassinSQLException&) {
    throw NonExistentEntityException("There is no event numbered " +
                                     std::to_string(web::namedNumber(event->getEid())));
  }
  return event;
}

// An active event at the acting time that carries a command's state changes; it
// keeps the empty headline, so it stays off the pages and out of the pickers.
Event* carrierEvent() {
  Event* event = new Event();
  event->setActive(true);
  event->setEventTime(Tools::getNowTime());
  return event;
}

void showRefusals(cgi::CGI& request, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) paragraph(request, "   " + cgi::escapeHTML(line));
  paragraph(request, "   Nothing was changed. Please go back and try again.");
}

std::vector<Assassin*> ownAssassinsByRealName() {
  std::vector<Assassin*> all = Assassin::getAllAssassinsOrderByRealName();
  if (ownership::isRootUser()) return all;
  std::vector<Assassin*> own;
  for (Assassin* assassin : all)
    if (ownership::ownsAssassin(assassin)) own.push_back(assassin);
  return own;
}

}  // namespace recordsteps
}  // namespace oxmere
