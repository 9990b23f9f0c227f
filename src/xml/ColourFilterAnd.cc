#include "xml/ColourFilterAnd.h"

namespace oxmere {

bool ColourFilterAnd::matchAssassinState(const PluginMap& plugins, AssassinState* state) {
  bool result = true;
  // Every child is asked: a plugin's answer may have effects of its own.
  for (auto& child : children) {
    bool answer = child->matchAssassinState(plugins, state);
    result = result && answer;
  }
  return result;
}

std::string ColourFilterAnd::debugName() {
  std::string out = "(";
  for (size_t i = 0; i < children.size(); ++i) {
    if (i) out += "&";
    out += children[i]->debugName();
  }
  return out + ")";
}

void ColourFilterAnd::addChild(std::unique_ptr<ColourFilter> filter) {
  children.push_back(std::move(filter));
}

}  // namespace oxmere
