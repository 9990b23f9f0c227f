// Base of the views of stored records (players, assassins, events, state changes).
#pragma once

#include "records/Viewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

class CanonicalViewer : public Viewer {
 public:
  CanonicalEntity* getRecord() const { return static_cast<CanonicalEntity*>(ent); }

 protected:
  explicit CanonicalViewer(CanonicalEntity* record) : Viewer(record) {}
};

}  // namespace oxmere
