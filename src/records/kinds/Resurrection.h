// The assassin comes back to life: ("vanilla", "resurrected", the empty text).
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class AssassinViewer;

class Resurrection : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.Resurrection";

  explicit Resurrection(Assassin* assassin);
  explicit Resurrection(const AssassinViewer& assassin);

  std::string getClassName() const override { return CLASS_NAME; }

 protected:
  ~Resurrection() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit Resurrection(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
