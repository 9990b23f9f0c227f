// The assassin gains a pseudonym: ("vanilla", "pseudonym-gain", the Pseudonym record).
#pragma once

#include "records/StateChange.h"

namespace oxmere {

class Pseudonym;

class PseudonymGain : public StateChange {
 public:
  static constexpr const char* CLASS_NAME = "oxmere.PseudonymGain";

  PseudonymGain(Assassin* assassin, Pseudonym* pseudonym);

  std::string getClassName() const override { return CLASS_NAME; }
  // The text of the pseudonym.
  std::string getPseudonym();
  // The pseudonym record itself (nullptr if the value is not one).
  Pseudonym* getPseudonymRecord();

 protected:
  ~PseudonymGain() override = default;

 private:
  friend class StateChange;  // revival by class name
  explicit PseudonymGain(int scid) : StateChange(scid) {}
};

}  // namespace oxmere
