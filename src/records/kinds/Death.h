// A kill: the victim's ("vanilla", "killed-by") becomes the killer record. The
// umpire sets an assassin not alive by a Death with the assassin as both.
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class AssassinViewer;

class Death : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.Death";

  Death(Assassin* killer, Assassin* victim);
  Death(const AssassinViewer& killer, const AssassinViewer& victim);

  std::string getClassName() const override { return CLASS_NAME; }
  AssassinViewer getVictim();
  AssassinViewer getKiller();

 protected:
  ~Death() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit Death(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
