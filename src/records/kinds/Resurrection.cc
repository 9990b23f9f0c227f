/*
 * Records a return to life as the vanilla "resurrected" field with empty text; the view form
 * forwards the viewed assassin.
 */
#include "records/kinds/Resurrection.h"

#include "records/Assassin.h"
#include "records/AssassinViewer.h"

namespace oxmere {

Resurrection::Resurrection(Assassin* assassin)
    : StateChange(assassin, "vanilla", "resurrected", std::string("")) {}

Resurrection::Resurrection(const AssassinViewer& assassin) : Resurrection(assassin.getAssassin()) {}

}  // namespace oxmere
