/*
 * Builds a colour filter tree from a DOM element. A `filter` element becomes a leaf holding its
 * plugin, property and condition attributes, `and` becomes an AND group, and every other tag
 * becomes an OR group. Each group is parsed recursively from its element children.
 */
#include "publish/ColourFilter.h"

#include "publish/ColourFilterAnd.h"
#include "publish/ColourFilterFilter.h"
#include "publish/ColourFilterOr.h"
#include "xml/XMLParser.h"

namespace oxmere {

namespace {

template <class Node>
std::unique_ptr<ColourFilter> withChildren(const xercesc::DOMElement* element) {
  auto node = std::make_unique<Node>();
  for (xercesc::DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
    // Text, comment and other non-element nodes are skipped, so whitespace between tags never adds
    // a child.
    if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
    node->addChild(ColourFilter::parseElement(static_cast<xercesc::DOMElement*>(child)));
  }
  return node;
}

}  // namespace

std::unique_ptr<ColourFilter> ColourFilter::parseElement(const xercesc::DOMElement* element) {
  std::string tag = XMLParser::toUtf8(element->getTagName());
  if (tag == "filter") {
    auto leaf = std::make_unique<ColourFilterFilter>();
    leaf->setFilter(XMLParser::attribute(element, "plugin"),
                    XMLParser::attribute(element, "property"),
                    XMLParser::attribute(element, "condition"));
    return leaf;
  }
  // Anything else, a misspelt `and` or the colourfilter element itself, is an OR.
  if (tag == "and") return withChildren<ColourFilterAnd>(element);
  return withChildren<ColourFilterOr>(element);
}

}  // namespace oxmere
