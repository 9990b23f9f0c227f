// Read-only view of a state change. Nothing in the system makes one (a change's
// getViewer is none); offered for symmetry with the other records.
#pragma once

#include "records/CanonicalViewer.h"
#include "records/StateChange.h"

namespace oxmere {

class StateChangeViewer : public CanonicalViewer {
 public:
  explicit StateChangeViewer(StateChange* change) : CanonicalViewer(change) {}
  StateChange* getStateChange() const { return static_cast<StateChange*>(ent); }
};

}  // namespace oxmere
