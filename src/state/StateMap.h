// The map types of the state engine. Both key by identity (one object per assassin)
// but iterate in assassin id order, because plugins ask their questions per
// assassin in map order and the web program matches the answers by position in a
// later request: the order must be the same in every run. Keys of unwritten
// assassins (id 0) order by address; don't keep such maps across a commit.
#pragma once

#include <map>

#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "state/AssassinState.h"
#include "state/AssassinStateViewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

// Assassin -> its built state. States are never freed (see AssassinState).
using StateMap = std::map<Assassin*, AssassinState*, ById>;

// What plugins receive: view of the assassin -> view of its state. Any view of
// the same assassin object finds the entry.
using ViewMap = std::map<AssassinViewer, AssassinStateViewer>;

// A new view map with a view of every entry; the state map is not changed.
ViewMap viewerifyStateMap(const StateMap& states);

}  // namespace oxmere
