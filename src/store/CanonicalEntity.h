// Base of every stored game record (player, assassin, pseudonym, event, report,
// state change). Ownership: records are created with `new` and never freed; the
// class's identity cache or list of new records holds them for the life of the
// process (the destructor is protected so a record can't live on the stack or be
// deleted). Callers hand them around as plain pointers; nullptr means none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/Entity.h"

namespace oxmere {

class CanonicalEntity : public Entity {
 public:
  // The stored reference form: "__::" + full class name + "(" + id + ")".
  virtual std::string toString();
  // The same appended to `out`: a picker writes one for each record it lists.
  void appendReference(std::string& out) const;
  // Full class name in the oxmere namespace, e.g. "oxmere.Player", "oxmere.Death".
  virtual std::string getClassName() const = 0;
  // The row id; 0 while the record has no row. Never reads.
  virtual int getId() const = 0;
  int getEntityId() const override { return getId(); }

  bool dirty() const { return dirty_; }
  // One line naming the record in listings.
  virtual std::string getPrintable() = 0;
  // Reads the row into the object. ObjectModifiedException when dirty,
  // NoDatabaseAssociativityException for id 0, AssassinSQLException otherwise.
  virtual void readDetails() = 0;
  // Writes the object when dirty (clean first, then the statements).
  virtual void writeDetails() = 0;

  // Revives the record named by a stored reference through its class's getByID.
  // Only the six record classes revive; id 0 gives nullptr. Anything malformed or
  // unregistered throws NotSerialisedEntityException. This and getAll name the
  // record classes, so they are defined in records/StoredReference.cc.
  static CanonicalEntity* deSerialise(const std::optional<std::string>& text);
  // Every record of the class of `of` by that class's full listing; empty for
  // nullptr or anything else.
  static std::vector<CanonicalEntity*> getAll(CanonicalEntity* of);

 protected:
  CanonicalEntity() = default;
  ~CanonicalEntity() override = default;

  virtual void setDirty() { dirty_ = true; }
  void clean() { dirty_ = false; }

 private:
  friend struct ById;
  template <class T>
  friend class RecordCache;

  bool dirty_ = false;
  // The id its class's cache files it under, kept by the cache: getId() as long as
  // the record has a row, since every record with a row is filed under its id and
  // unfiled when it loses it. Read without a virtual call by ById.
  int filedId_ = 0;
};

// Orders records by id, then address: deterministic keys for maps of records. The
// maps of the state build look assassins up hundreds of thousands of times a run,
// so the id is the one stored beside the record's flags.
struct ById {
  bool operator()(const CanonicalEntity* a, const CanonicalEntity* b) const {
    int ia = a ? a->filedId_ : 0, ib = b ? b->filedId_ : 0;
    if (ia != ib) return ia < ib;
    return std::less<const CanonicalEntity*>()(a, b);
  }
};

}  // namespace oxmere
