// Steps the web commands on people share: the records a step needs, read before
// anything is written so that a stale or forged reference ends on the error page;
// the carrier event of a command's state changes; the refusal of a posted value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cgi/CGI.h"
#include "plugin/Command.h"

namespace oxmere {

class Assassin;
class Event;
class Player;
class Pseudonym;

namespace recordsteps {

// The positional value "1" as a record id; nullopt when it is absent or empty. Text
// that is not a decimal number ends the request.
std::optional<int> positionalId(const ParamMap& params);
// The record itself, once its row has been read; an error naming it when there is
// no record or no row.
Player* storedPlayer(Player* player);
Assassin* storedAssassin(Assassin* assassin);
Pseudonym* storedPseudonym(Pseudonym* pseudonym);
Event* storedEvent(Event* event);
// An active event at the acting time that carries a command's state changes; it
// keeps the empty headline, so it stays off the pages and out of the pickers.
Event* carrierEvent();
// Each line, then that nothing was changed.
void showRefusals(brackle::cgi::CGI& request, const std::vector<std::string>& lines);
// The assassins the user may pick, by their players' real names.
std::vector<Assassin*> ownAssassinsByRealName();

}  // namespace recordsteps
}  // namespace oxmere
