/*
 * Records a gained pseudonym as the vanilla "pseudonym-gain" field holding the Pseudonym record,
 * and reads that record or its text back.
 */
#include "records/kinds/PseudonymGain.h"

#include "records/Pseudonym.h"

namespace oxmere {

PseudonymGain::PseudonymGain(Assassin* assassin, Pseudonym* pseudonym)
    : StateChange(assassin, "vanilla", "pseudonym-gain", static_cast<CanonicalEntity*>(pseudonym)) {
}

std::string PseudonymGain::getPseudonym() {
  Pseudonym* p = getPseudonymRecord();
  // Empty text when the stored value is not a Pseudonym record.
  return p ? p->getValue() : std::string();
}

Pseudonym* PseudonymGain::getPseudonymRecord() { return dynamic_cast<Pseudonym*>(getEntity()); }

}  // namespace oxmere
