#include "state/Duplicates.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "exceptions/InputException.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/StateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "store/DatabaseBackend.h"

namespace oxmere::duplicates {

namespace {

// The names of the game's locks the commit-time checks take: one for addresses,
// one for pseudonyms.
const char* const kAddressLock = "addresses";
const char* const kPseudonymLock = "pseudonyms";

// A pseudonym gained at a later time than the acting one (the umpire acting in the
// past) would still stand beside the new one.
constexpr int64_t kEndOfTime = std::numeric_limits<int64_t>::max();

std::optional<std::string> addressTaken(const std::string& email, int pid) {
  if (email.empty()) return std::nullopt;
  for (const auto& [other, stored] : DatabaseBackend::addressHolders(email)) {
    if (other == pid) continue;
    return "Email \"" + email + "\" is already the address of player #" + std::to_string(other) +
           ", " + Player::getByPid(other)->getName() +
           (stored == email ? "" : " (as \"" + stored + "\")") +
           "; two players cannot share an address.";
  }
  return std::nullopt;
}

std::optional<std::string> pseudonymTaken(Assassin* assassin, const std::string& text,
                                          Pseudonym* renamed) {
  LightweightStateBuilder builder(kEndOfTime);
  builder.registerInterest(assassin);
  const StateMap states = builder.generateState();
  const auto state = states.find(assassin);
  if (state == states.end()) return std::nullopt;
  std::vector<int> held;
  for (Pseudonym* pseudonym : state->second->getPseudonyms())
    if (pseudonym != renamed && pseudonym->getPsid() != 0) held.push_back(pseudonym->getPsid());
  const int same = Pseudonym::storedWithText(held, text);
  if (same == 0) return std::nullopt;
  return assassin->getPrintable() + " already has the pseudonym \"" + text + "\" (pseudonym #" +
         std::to_string(same) + ").";
}

std::optional<std::string> renameTaken(Pseudonym* pseudonym, const std::string& text) {
  std::vector<Assassin*> holders;
  for (StateChange* gain : StateChange::getByClassAndValueAtTime(
           PseudonymGain::CLASS_NAME, pseudonym->toString(), kEndOfTime)) {
    Assassin* holder = gain->getAssassin();
    if (holder && std::find(holders.begin(), holders.end(), holder) == holders.end())
      holders.push_back(holder);
  }
  for (Assassin* holder : holders)
    if (auto taken = pseudonymTaken(holder, text, pseudonym)) return taken;
  return std::nullopt;
}

// `taken` now, else nullopt with `taken` checked again at the commit under `lock`.
template <class Check>
std::optional<std::string> claim(const char* lock, Check taken) {
  if (std::optional<std::string> refused = taken()) return refused;
  DatabaseBackend::checkAtCommit(lock, [taken] {
    if (std::optional<std::string> refused = taken()) throw InputException(*refused);
  });
  return std::nullopt;
}

}  // namespace

std::optional<std::string> claimAddress(const std::string& email, Player* player) {
  // A new player's id is still 0 at the commit's check, which runs before the write.
  return claim(kAddressLock,
               [email, player] { return addressTaken(email, player ? player->getPid() : 0); });
}

std::optional<std::string> claimPseudonym(Assassin* assassin, const std::string& text) {
  return claim(kPseudonymLock,
               [assassin, text] { return pseudonymTaken(assassin, text, nullptr); });
}

std::optional<std::string> claimRename(Pseudonym* pseudonym, const std::string& text) {
  return claim(kPseudonymLock, [pseudonym, text] { return renameTaken(pseudonym, text); });
}

}  // namespace oxmere::duplicates
