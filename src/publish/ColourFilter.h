// A test of an assassin's built state, read from a `colourfilter` element of the
// configuration: a tree of `filter` leaves (ask a plugin), `and` and `or` nodes.
// Any element other than `filter` and `and` reads as an `or`, the colourfilter
// element included. Every child is asked, even after the answer is settled.
#pragma once

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "plugin/PluginMap.h"

namespace oxmere {

class AssassinState;

class ColourFilter {
 public:
  virtual ~ColourFilter() = default;

  virtual bool matchAssassinState(const PluginMap& plugins, AssassinState* state) = 0;
  // One line for diagnostics: "[plugin:property=condition]", "(a&b)", "(a|b)".
  virtual std::string debugName() = 0;

  static std::unique_ptr<ColourFilter> parseElement(const xercesc::DOMElement* element);
};

}  // namespace oxmere
