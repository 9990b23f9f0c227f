// The parts of StateChange that name its kinds: the table that revives a stored row
// by its "class" column, and the queries for pseudonym gains and losses (of the
// server and over a snapshot). They live
// beside the kinds so that the base class names none of its subclasses.
#include "records/StateChange.h"

#include <typeinfo>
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

std::vector<StateChange*> StateChangeSnapshot::getPseudonymsAtTime(int64_t time) const {
  // Every change of the game is looked at: the exact kind is a comparison of two
  // pointers, where a dynamic_cast walks the class hierarchy.
  return inReplayOrder(time, [](const Row& row) {
    const std::type_info& kind = typeid(*row.change);
    return kind == typeid(PseudonymGain) || kind == typeid(PseudonymLoss);
  });
}

}  // namespace oxmere
