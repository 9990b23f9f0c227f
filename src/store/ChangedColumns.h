// The columns of one stored row that this run has set since the record's last
// write. An update writes only these: any other column may have been changed by
// another run since this one read the row, and writing back what was read would
// undo that change. Columns are small numbers the record class gives itself.
#pragma once

#include <cstdint>

namespace oxmere {

class ChangedColumns {
 public:
  void mark(unsigned column) { bits |= uint32_t{1} << column; }
  bool has(unsigned column) const { return (bits & (uint32_t{1} << column)) != 0; }
  bool any() const { return bits != 0; }
  void clear() { bits = 0; }

 private:
  uint32_t bits = 0;
};

}  // namespace oxmere
