// A record picker whose options the caller names, in place of each record's
// printable text: the web commands name records for the logged-in user (another
// player's assassin by number only, a headline filled as the pages fill it).
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/CanonicalEntityField.h"

namespace oxmere {

class NamedRecordPicker : public CanonicalEntityField {
 public:
  // Plain text for one record, written into the (empty) string given; the field
  // escapes it.
  using Namer = std::function<void(CanonicalEntity*, std::string&)>;

  template <std::derived_from<CanonicalEntity> R>
  NamedRecordPicker(std::string name, std::string label, const std::vector<R*>& records,
                    CanonicalEntity* def, Namer namer)
      : CanonicalEntityField(std::move(name), std::move(label), records, def),
        namer(std::move(namer)) {}

 protected:
  void optionText(CanonicalEntity* record, std::string& shown) override { namer(record, shown); }

 private:
  Namer namer;
};

}  // namespace oxmere
