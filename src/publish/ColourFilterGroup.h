// A filter that folds the answers of its children: every one (ColourFilterAnd) or
// any one (ColourFilterOr). Every child is always asked, since a plugin's answer
// may have effects of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "publish/ColourFilter.h"

namespace oxmere {

class ColourFilterGroup : public ColourFilter {
 public:
  bool matchAssassinState(const PluginMap& plugins, AssassinState* state) override;
  // The children's names joined by "&" or "|", in parentheses.
  std::string debugName() override;
  virtual void addChild(std::unique_ptr<ColourFilter> filter);

 protected:
  // `all`: every child must match, and no children match; otherwise any child
  // must, and no children do not.
  explicit ColourFilterGroup(bool all) : all_(all) {}

 private:
  const bool all_;
  std::vector<std::unique_ptr<ColourFilter>> children;
};

}  // namespace oxmere
