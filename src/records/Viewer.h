// Read-only view of one entity. A view holds only the entity's address and reads
// through it, so it sees later changes. Views are small values: copy them freely.
// Two views are equal when they show the same object, whatever their kind; as map
// keys they order by the viewed entity's id (assassin id ascending), then address.
// Note: a new record's id changes from 0 when it is written; don't keep maps keyed
// by views of unwritten records across a commit.
#pragma once

#include <cstddef>
#include <functional>

#include "store/Entity.h"

namespace oxmere {

class Viewer {
 public:
  virtual ~Viewer() = default;

  Entity* getEntity() const { return ent; }
  bool equals(const Viewer& other) const { return ent == other.ent; }
  // The entity's identity hash plus 5.
  size_t hashCode() const { return std::hash<const Entity*>()(ent) + 5; }

  friend bool operator==(const Viewer& a, const Viewer& b) { return a.ent == b.ent; }
  friend bool operator<(const Viewer& a, const Viewer& b) {
    int ia = a.ent ? a.ent->getEntityId() : 0, ib = b.ent ? b.ent->getEntityId() : 0;
    if (ia != ib) return ia < ib;
    return std::less<const Entity*>()(a.ent, b.ent);
  }

 protected:
  explicit Viewer(Entity* entity) : ent(entity) {}

  // Set once by the subclass constructor.
  Entity* ent;
};

// For unordered containers keyed by any kind of view.
struct ViewerHash {
  size_t operator()(const Viewer& v) const { return v.hashCode(); }
};

}  // namespace oxmere
