// The assassin losss a pseudonym: ("vanilla", "pseudonym-loss", the Pseudonym record).
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class Pseudonym;

class PseudonymLoss : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.PseudonymLoss";

  PseudonymLoss(Assassin* assassin, Pseudonym* pseudonym);

  std::string getClassName() const override { return CLASS_NAME; }
  // The text of the pseudonym.
  std::string getPseudonym();
  // The pseudonym record itself (nullptr if the value is not one).
  Pseudonym* getPseudonymRecord();

 protected:
  ~PseudonymLoss() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit PseudonymLoss(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
