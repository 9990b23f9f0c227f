// The assassin becomes active: ("vanilla", "active", "true").
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class AssassinViewer;

class AssassinActivation : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.AssassinActivation";

  explicit AssassinActivation(Assassin* assassin);
  explicit AssassinActivation(const AssassinViewer& assassin);

  std::string getClassName() const override { return CLASS_NAME; }

 protected:
  ~AssassinActivation() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit AssassinActivation(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
