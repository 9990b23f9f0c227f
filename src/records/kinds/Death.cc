/*
 * Records a kill on the victim as the vanilla "killed-by" field, whose value is the killer record.
 */
#include "records/kinds/Death.h"

#include "records/Assassin.h"
#include "records/AssassinViewer.h"

namespace oxmere {

Death::Death(Assassin* killer, Assassin* victim)
    : StateChange(victim, "vanilla", "killed-by", static_cast<CanonicalEntity*>(killer)) {}

Death::Death(const AssassinViewer& killer, const AssassinViewer& victim)
    : Death(killer.getAssassin(), victim.getAssassin()) {}

AssassinViewer Death::getVictim() { return AssassinViewer(getAssassin()); }

// The killer is read back from the stored record value; a value that is not an Assassin gives a
// view of nullptr.
AssassinViewer Death::getKiller() { return AssassinViewer(dynamic_cast<Assassin*>(getEntity())); }

}  // namespace oxmere
