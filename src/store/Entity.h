// Root of everything that has a read-only view: the stored records and the built
// state of an assassin. Entities are compared by identity (address); views use
// getEntityId to give maps keyed by views a deterministic order.
#pragma once

#include <memory>

namespace oxmere {

class Viewer;

class Entity {
 public:
  // A new read-only view of this entity, or nullptr for kinds that have none.
  virtual std::shared_ptr<Viewer> getViewer() = 0;
  // Sort key for view maps: a record's id (0 while unstored); a built state answers
  // its assassin's id. Ties are broken by address.
  virtual int getEntityId() const { return 0; }

 protected:
  Entity() = default;
  virtual ~Entity() = default;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;
};

}  // namespace oxmere
