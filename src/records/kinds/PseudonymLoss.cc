/*
 * Records a lost pseudonym as the vanilla "pseudonym-loss" field holding the Pseudonym record, and
 * reads that record or its text back.
 */
#include "records/kinds/PseudonymLoss.h"

#include "records/Pseudonym.h"

namespace oxmere {

PseudonymLoss::PseudonymLoss(Assassin* assassin, Pseudonym* pseudonym)
    : StateChange(assassin, "vanilla", "pseudonym-loss", static_cast<CanonicalEntity*>(pseudonym)) {
}

std::string PseudonymLoss::getPseudonym() {
  Pseudonym* p = getPseudonymRecord();
  // Empty text when the stored value is not a Pseudonym record.
  return p ? p->getValue() : std::string();
}

Pseudonym* PseudonymLoss::getPseudonymRecord() { return dynamic_cast<Pseudonym*>(getEntity()); }

}  // namespace oxmere
