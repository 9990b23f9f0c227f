// True when every child is; no children: true.
#pragma once

#include "publish/ColourFilterGroup.h"

namespace oxmere {

class ColourFilterAnd : public ColourFilterGroup {
 public:
  ColourFilterAnd() : ColourFilterGroup(true) {}
};

}  // namespace oxmere
