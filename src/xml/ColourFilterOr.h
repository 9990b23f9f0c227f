// True when any child is; no children: false.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xml/ColourFilter.h"

namespace oxmere {

class ColourFilterOr : public ColourFilter {
 public:
  bool matchAssassinState(const PluginMap& plugins, AssassinState* state) override;
  std::string debugName() override;
  virtual void addChild(std::unique_ptr<ColourFilter> filter);

 private:
  std::vector<std::unique_ptr<ColourFilter>> children;
};

}  // namespace oxmere
