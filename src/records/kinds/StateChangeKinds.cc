// The parts of StateChange that name its kinds: the table that revives a stored row
// by its "class" column, and the queries for pseudonym gains and losses. They live
// beside the kinds so that the base class names none of its subclasses.
#include "records/StateChange.h"

#include <algorithm>
#include <utility>

#include "records/kinds/AssassinActivation.h"
#include "records/kinds/AssassinDeactivation.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/PseudonymLoss.h"
#include "records/kinds/Resurrection.h"

namespace oxmere {

StateChange* StateChange::revive(std::string_view className, int id) {
  using Make = StateChange* (*)(int);
  // Every kind, under the name stored in the "class" column.
  static const std::pair<const char*, Make> kKinds[] = {
      {Death::CLASS_NAME, [](int i) -> StateChange* { return new Death(i); }},
      {Resurrection::CLASS_NAME, [](int i) -> StateChange* { return new Resurrection(i); }},
      {AssassinActivation::CLASS_NAME,
       [](int i) -> StateChange* { return new AssassinActivation(i); }},
      {AssassinDeactivation::CLASS_NAME,
       [](int i) -> StateChange* { return new AssassinDeactivation(i); }},
      {PseudonymGain::CLASS_NAME, [](int i) -> StateChange* { return new PseudonymGain(i); }},
      {PseudonymLoss::CLASS_NAME, [](int i) -> StateChange* { return new PseudonymLoss(i); }},
      {PluginStateChange::CLASS_NAME,
       [](int i) -> StateChange* { return new PluginStateChange(i); }},
  };
  for (auto& [name, make] : kKinds) {
    if (className == name) return make(id);
  }
  return nullptr;
}

std::vector<StateChange*> StateChange::getPseudonymsAtTime(int64_t time) {
  return getByConditionAtTime(std::string("(class = '") + PseudonymGain::CLASS_NAME +
                                  "' OR class = '" + PseudonymLoss::CLASS_NAME + "')",
                              time);
}

std::vector<StateChange*> StateChange::getPseudonymsAtTime(const std::vector<Stored>& rows,
                                                           int64_t time) {
  std::vector<Stored> found;
  for (const Stored& row : rows) {
    if (row.time > time) continue;
    if (dynamic_cast<PseudonymGain*>(row.change) || dynamic_cast<PseudonymLoss*>(row.change))
      found.push_back(row);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Stored& a, const Stored& b) { return a.time < b.time; });
  std::vector<StateChange*> out;
  out.reserve(found.size());
  for (const Stored& row : found) out.push_back(row.change);
  return out;
}

}  // namespace oxmere
