// Config's list of colour filters: parsing a filter element is the colour filters'
// business, so the configuration reader leaves it to this file of theirs.
#include "xml/Config.h"

#include <algorithm>

#include "publish/ColourFilter.h"

namespace oxmere {

const ColourFilterList& Config::getColourFilters() {
  if (colourFilters) return *colourFilters;
  ColourFilterList filters;
  for (xercesc::DOMElement* element : getTagList("colourfilter")) {
    std::string name = XMLParser::attribute(element, "name");
    std::shared_ptr<ColourFilter> filter = ColourFilter::parseElement(element);
    auto same = std::find_if(filters.begin(), filters.end(),
                             [&name](const auto& entry) { return entry.first == name; });
    // A later element of the same name replaces the filter but keeps the place.
    if (same != filters.end()) {
      same->second = std::move(filter);
    } else {
      filters.emplace_back(name, std::move(filter));
    }
  }
  colourFilters = std::move(filters);
  return *colourFilters;
}

}  // namespace oxmere
