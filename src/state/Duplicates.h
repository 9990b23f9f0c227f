// Two players never share an e-mail address, and an assassin never holds two
// pseudonyms of the same text. A log-in matches an address whatever the case of its
// ASCII letters, and a player's assassins are those of their log-in address, so two
// players whose addresses differ in case alone would share a log-in, a password and
// each other's assassins; two pseudonyms alike stand in every picker with nothing
// to tell them apart. Back and submit again, or a second tab, posts the same new
// record under a fresh form, which the forms' one-time marks cannot stop: these
// checks do.
//
// Each check is made twice: when the command decides, so that a refusal names the
// record that has the text before anything is made; and again at the next
// DatabaseBackend::commitAll, under a lock of the game's that every such check
// takes, so that two runs at once cannot both pass before either has stored. That
// second check refuses with InputException, and nothing is written. The checks are
// in the state layer because what an assassin holds is a matter of its state.
#pragma once

#include <optional>
#include <string>

namespace oxmere {

class Assassin;
class Player;
class Pseudonym;

namespace duplicates {

// The line that refuses `email` as the address of `player` (nullptr: a new one)
// when another player has that address, compared without regard to ASCII case;
// nullopt when none has, or when it is empty (no address yet, which any number of
// players may share).
std::optional<std::string> claimAddress(const std::string& email, Player* player);

// The line that refuses `text` as a new pseudonym of `assassin` when the assassin
// holds one of that very text, now or later in the game; nullopt otherwise.
std::optional<std::string> claimPseudonym(Assassin* assassin, const std::string& text);

// The same for `text` as the new text of `pseudonym`, for each assassin that was
// given it; the pseudonym itself aside.
std::optional<std::string> claimRename(Pseudonym* pseudonym, const std::string& text);

}  // namespace duplicates
}  // namespace oxmere
