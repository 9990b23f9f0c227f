// The built-in plugin "vanilla": answers the properties "live" and "active" for
// colour filters and list pages. Its configuration section holds the game-wide
// settings, which other classes read through Config; it reads none itself.
#pragma once

#include "plugin/Plugin.h"

namespace oxmere {

class Vanilla : public Plugin {
 public:
  // "live"/"active" (exact case): the state's isAlive/isActive when the condition,
  // lower-cased, is "true", otherwise the opposite. Anything else: false.
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& condition) override;
  CommandTable getCommands() override { return {}; }
};

}  // namespace oxmere
