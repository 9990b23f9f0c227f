// A record picker that takes several choices, six rows shown; its options always
// post the stored reference form. A single choice arrives as a text, several as a
// list: callers accept both.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/CanonicalEntityField.h"

namespace oxmere {

class MultipleCanonicalEntityField : public CanonicalEntityField {
 public:
  using CanonicalEntityField::CanonicalEntityField;
  std::string print() override;
  bool isIndexed() const override { return false; }

  // The records the posted references name, in order.
  static std::vector<CanonicalEntity*> getResultEntityList(const std::vector<std::string>& posted);
  // Their views, in order (nullptr for a record without one).
  static std::vector<std::shared_ptr<Viewer>> getResultViewerList(
      const std::vector<std::string>& posted);
};

}  // namespace oxmere
