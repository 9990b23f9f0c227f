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
  // Plain text for one record; the field escapes it.
  using Namer = std::function<std::string(CanonicalEntity*)>;

  template <std::derived_from<CanonicalEntity> R>
  NamedRecordPicker(std::string name, std::string label, const std::vector<R*>& records,
                    CanonicalEntity* def, Namer namer)
      : CanonicalEntityField(std::move(name), std::move(label), records, def),
        namer(std::move(namer)) {}

 protected:
  std::string optionText(CanonicalEntity* record) override { return namer(record); }

 private:
  Namer namer;
};

}  // namespace oxmere
