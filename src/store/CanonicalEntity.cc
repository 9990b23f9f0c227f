#include "store/CanonicalEntity.h"

// Record life cycle, common to every record class:
//
//   state       reached by                                dirty  id    cache  new list
//   new         no-argument constructor                    no     0     no     yes
//   changed new setter on a new record                     yes    0     no     yes
//   stub        lookup miss, id-only listing, deSerialise  no     set   yes    no
//   loaded      lazy read / readDetails, filling listing   no     set   yes    no
//   dirty       setter giving a stub or loaded record a    yes    set   yes    no
//               value it does not hold
//   written     writeDetails (own, referrer's, commitAll)  no     set   yes    no
//   deleted     delete operation, or a write that removes  -      0     no     no
//               the row (report without event, assassin
//               without player)
//
// A setter on a stored record does the reads its class does before a change, then
// compares: a value the record already holds marks nothing, so a form posted back
// unchanged writes nothing (and stamps no event). A new record is marked by every
// setter: being given values at all is what makes it worth inserting.
//
// writeDetails cleans first, then writes; a record that gets its id from the
// database is filed in its cache under that id at once (RecordCache::assigned).

#include <charconv>
#include <string>

namespace oxmere {

std::string CanonicalEntity::toString() {
  std::string out;
  appendReference(out);
  return out;
}

void CanonicalEntity::appendReference(std::string& out) const {
  out += "__::";
  out += getClassName();
  out += '(';
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, getId()).ptr);
  out += ')';
}

}  // namespace oxmere
