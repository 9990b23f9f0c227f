/*
 * Answers vanilla's property test by comparing the state's alive or active flag with whether the
 * condition reads "true".
 */
#include "plugin/Vanilla.h"

#include <algorithm>
#include <cctype>

namespace oxmere {

bool Vanilla::assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                                  const std::string& condition) {
  std::string lower = condition;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // Case-blind: "TRUE" asks for live or active, while "yes" or an empty condition asks for the
  // opposite.
  bool wantTrue = lower == "true";
  if (property == "live") return state.isAlive() == wantTrue;
  if (property == "active") return state.isActive() == wantTrue;
  return false;
}

}  // namespace oxmere
