// Leaf of a colour filter: asks the named plugin's assassinHasProperty. A plugin
// not in the map, or a storage failure in its answer, gives false.
#pragma once

#include <string>

#include "publish/ColourFilter.h"

namespace oxmere {

class ColourFilterFilter : public ColourFilter {
 public:
  bool matchAssassinState(const PluginMap& plugins, AssassinState* state) override;
  std::string debugName() override;
  virtual void setFilter(const std::string& plugin, const std::string& property,
                         const std::string& condition);

  // One filter question, as colour filters and list pages ask it: the named
  // plugin's assassinHasProperty over a view of `state`; false when no plugin of
  // that name is loaded. The plugin's own failures reach the caller.
  static bool ask(const PluginMap& plugins, const std::string& plugin, AssassinState* state,
                  const std::string& property, const std::string& condition);

 private:
  std::string plugin, property, condition;
};

}  // namespace oxmere
