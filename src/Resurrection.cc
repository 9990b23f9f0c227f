/*
 * Records an assassin's return to life as a change of the vanilla plugin's resurrected field, with
 * an empty value.
 */
#include "Resurrection.h"

#include "Assassin.h"
#include "AssassinViewer.h"

namespace oxmere {

Resurrection::Resurrection(Assassin* assassin) : StateChange(assassin, "vanilla", "resurrected", std::string("")) {}

Resurrection::Resurrection(const AssassinViewer& assassin) : Resurrection(assassin.getAssassin()) {}

}  // namespace oxmere
