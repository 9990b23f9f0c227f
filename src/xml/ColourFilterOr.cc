#include "xml/ColourFilterOr.h"

namespace oxmere {

bool ColourFilterOr::matchAssassinState(const PluginMap& plugins, AssassinState* state) {
  bool result = false;
  // Every child is asked: a plugin's answer may have effects of its own.
  for (auto& child : children) {
    bool answer = child->matchAssassinState(plugins, state);
    result = result || answer;
  }
  return result;
}

std::string ColourFilterOr::debugName() {
  std::string out = "(";
  for (size_t i = 0; i < children.size(); ++i) {
    if (i) out += "|";
    out += children[i]->debugName();
  }
  return out + ")";
}

void ColourFilterOr::addChild(std::unique_ptr<ColourFilter> filter) {
  children.push_back(std::move(filter));
}

}  // namespace oxmere
