/*
 * Records an assassin ceasing to be active as the vanilla "active" field set to the text "false";
 * the view form forwards the viewed assassin.
 */
#include "records/kinds/AssassinDeactivation.h"

#include "records/Assassin.h"
#include "records/AssassinViewer.h"

namespace oxmere {

AssassinDeactivation::AssassinDeactivation(Assassin* assassin)
    : StateChange(assassin, "vanilla", "active", std::string("false")) {}

AssassinDeactivation::AssassinDeactivation(const AssassinViewer& assassin)
    : AssassinDeactivation(assassin.getAssassin()) {}

}  // namespace oxmere
