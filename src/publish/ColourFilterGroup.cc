/*
 * Folds the children's answers in order, starting from all_ (true for AND, false for OR), so an
 * empty group matches only when it is an AND.
 */
#include "publish/ColourFilterGroup.h"

namespace oxmere {

bool ColourFilterGroup::matchAssassinState(const PluginMap& plugins, AssassinState* state) {
  bool result = all_;
  for (auto& child : children) {
    bool answer = child->matchAssassinState(plugins, state);
    result = all_ ? result && answer : result || answer;
  }
  return result;
}

std::string ColourFilterGroup::debugName() {
  std::string out = "(";
  for (size_t i = 0; i < children.size(); ++i) {
    // The separator goes only between children: two AND children give "(a&b)", and none give "()".
    if (i) out += all_ ? "&" : "|";
    out += children[i]->debugName();
  }
  return out + ")";
}

void ColourFilterGroup::addChild(std::unique_ptr<ColourFilter> filter) {
  children.push_back(std::move(filter));
}

}  // namespace oxmere
