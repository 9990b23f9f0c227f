/*
 * Records an assassin becoming active as the vanilla "active" field set to the text "true"; the
 * view form forwards the viewed assassin.
 */
#include "records/kinds/AssassinActivation.h"

#include "records/Assassin.h"
#include "records/AssassinViewer.h"

namespace oxmere {

AssassinActivation::AssassinActivation(Assassin* assassin)
    : StateChange(assassin, "vanilla", "active", std::string("true")) {}

AssassinActivation::AssassinActivation(const AssassinViewer& assassin)
    : AssassinActivation(assassin.getAssassin()) {}

}  // namespace oxmere
