// The assassin stops being active: ("vanilla", "active", "false").
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class AssassinViewer;

class AssassinDeactivation : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.AssassinDeactivation";

  explicit AssassinDeactivation(Assassin* assassin);
  explicit AssassinDeactivation(const AssassinViewer& assassin);

  std::string getClassName() const override { return CLASS_NAME; }

 protected:
  ~AssassinDeactivation() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit AssassinDeactivation(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
