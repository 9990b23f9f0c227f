// The targets plugin as the configuration names it ("oxmere.tuttifrutti.Tuttifrutti");
// it adds only the class-level description to TargettingPlugin.
#pragma once

#include <string>

#include "rules/tuttifrutti/TargettingPlugin.h"

namespace oxmere::tuttifrutti {

class Tuttifrutti : public TargettingPlugin {
 public:
  static std::string getDescription();
};

}  // namespace oxmere::tuttifrutti
