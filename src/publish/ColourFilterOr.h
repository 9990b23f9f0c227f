// True when any child is; no children: false.
#pragma once

#include "publish/ColourFilterGroup.h"

namespace oxmere {

class ColourFilterOr : public ColourFilterGroup {
 public:
  ColourFilterOr() : ColourFilterGroup(false) {}
};

}  // namespace oxmere
