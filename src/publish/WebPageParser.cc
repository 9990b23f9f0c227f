/*
 * Turns a page template into a list page. generate copies the template's title and text elements
 * and hands each list element to parselist, which selects assassins from the state map through
 * parseAnd, parseOr and filterHolds. parselist sorts them with AssComp when a sort element is
 * present and writes one row per assassin. Template text passes through contentsOf, which escapes
 * again what the XML parser unescaped.
 */
#include "publish/WebPageParser.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/WholeNumber.h"
#include "exceptions/IOException.h"
#include "exceptions/NumberFormatException.h"
#include "publish/ColourFilterFilter.h"
#include "publish/Markup.h"
#include "publish/PageLinks.h"
#include "state/AssassinState.h"
#include "xml/Config.h"

namespace oxmere {

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

std::optional<std::string> propertyOf(const StateMap* states, Assassin* a,
                                      const std::string& plugin, const std::string& property) {
  // There is no value when the assassin is missing from the map or its state is null.
  auto it = states->find(a);
  if (it == states->end() || !it->second) return std::nullopt;
  return it->second->getTextProperty(plugin, property);
}

// A numeric sort value must parse as a signed 32-bit whole number; any other text throws.
int32_t wholeNumber(const std::string& text) {
  return parseWholeOrThrow<int32_t, NumberRule::kSigned>(text);
}

// Gives the first element found, or null. It is used for a list's optional empty and sort
// elements.
DOMElement* firstOf(XMLParser& parser, DOMNode* node, const std::string& tag) {
  auto all = parser.getTagListFromNode(node, tag);
  return all.empty() ? nullptr : all.front();
}

}  // namespace

int WebPageParser::AssComp::compare(Assassin* a, Assassin* b) const {
  if (a == b) return 0;
  auto va = propertyOf(myState, a, plugin, property);
  auto vb = propertyOf(myState, b, plugin, property);
  int r;
  // Missing values order before present ones. For example, with va absent and vb "7", r is -1,
  // which becomes 1 when desc is set.
  if (!va && !vb) {
    r = 0;
  } else if (!va) {
    r = -1;
  } else if (!vb) {
    r = 1;
  } else if (num) {
    int32_t na = wholeNumber(*va), nb = wholeNumber(*vb);
    r = na < nb ? -1 : na > nb ? 1 : 0;
  } else {
    int c = va->compare(*vb);
    r = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Equal values fall back to the assassins' ids, so every assassin gets a row.
  if (r == 0) r = ById()(a, b) ? -1 : 1;
  // The negation also covers the id tie-break, so a descending sort reverses equal values' id
  // order too.
  return desc ? -r : r;
}

WebPageParser::WebPageParser(const std::string& templateFile, const StateMap& myState,
                             const PluginMap& myPlugins, const std::string& target,
                             const PageSet& linkedPages)
    : myXMLParser(std::make_unique<XMLParser>(templateFile, false, false, false, false, false)),
      myState(myState),
      myPlugins(myPlugins),
      target(target),
      linkedPages(linkedPages) {
  // Only an IOException from opening the page is caught. It leaves out null.
  try {
    out = std::make_unique<PageFile>(target);
  } catch (const IOException& e) {
    std::fprintf(stderr, "vantrel: %s\n", e.what());
  }
}

// Recurses into child elements, so nested markup keeps its nesting. Each text run goes through
// markupOrText separately.
std::string WebPageParser::contentsOf(DOMNode* node) {
  std::string text;
  for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    switch (child->getNodeType()) {
      case DOMNode::TEXT_NODE:
      case DOMNode::CDATA_SECTION_NODE:
        // The parser has undone the template's escapes: markup written escaped
        // comes back as markup, a "&amp;" as a bare "&" that must be escaped again.
        text += markupOrText(XMLParser::toUtf8(child->getNodeValue()));
        break;
      case DOMNode::ELEMENT_NODE: {
        std::string name = XMLParser::toUtf8(child->getNodeName());
        text += "<" + name + ">" + contentsOf(child) + "</" + name + ">";
        break;
      }
      default:
        break;  // comments and processing instructions are the template's own notes
    }
  }
  return text;
}

void WebPageParser::outputContentsOfNode(DOMNode* node) {
  // The template's own markup, its texts made safe by contentsOf.
  if (out) out->raw(contentsOf(node));
}

void WebPageParser::generate(const RenderList& renders, DocumentType doctype) {
  if (!out) return;
  out->line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  out->line("<!DOCTYPE webpage SYSTEM \"ListPage.dtd\" >");
  out->line("<webpage>");
  // Only the first webpage element is read, and only its title, text and list children, in
  // template order. Other elements are skipped.
  auto pages = myXMLParser->getTagList("webpage");
  if (!pages.empty()) {
    for (DOMNode* child = pages.front()->getFirstChild(); child; child = child->getNextSibling()) {
      if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
      std::string name = XMLParser::toUtf8(child->getNodeName());
      if (name == "title" || name == "text") {
        // Written raw with no newline, so the copied contents follow the opening tag directly.
        out->raw("  <" + name + ">");
        outputContentsOfNode(child);
        out->line("  </" + name + ">");
      } else if (name == "list") {
        // The table is written at the list's position among the copied texts.
        parselist(static_cast<DOMElement*>(child));
      }
    }
  }
  out->line("  <links>");
  writeNewsPageLinks(*out, linkedPages);
  out->line("    <a href=\"" + Config::getVanillaSetting("updates-page-name") +
            ".html\">Updates</a>");
  out->line("    <a href=\"" + Config::getVanillaSetting("headlines-page-name") +
            ".html\">Headlines</a>");
  writeListPageLinks(*out);
  out->line("  </links>");
  out->line("</webpage>");
  renderAndCommit(*out, renders, doctype);
}

void WebPageParser::output(const std::string& filename) { myXMLParser->output(filename); }

void WebPageParser::parselist(DOMElement* list) {
  auto ands = myXMLParser->getTagListFromNode(list, "and");
  auto ors = myXMLParser->getTagListFromNode(list, "or");
  std::vector<Assassin*> selected;
  for (const auto& [assassin, state] : myState) {
    bool include = true;
    for (DOMElement* a : ands) include = parseAnd(assassin, a) && include;
    // When the list has any or element, its result replaces that of the ands: at least one or must
    // then hold. A list with neither selects every assassin.
    if (!ors.empty()) {
      include = false;
      for (DOMElement* o : ors) include = parseOr(assassin, o) || include;
    }
    if (include) selected.push_back(assassin);
  }

  // With nothing selected, the empty element's contents are written as a text block in place of
  // the table. Without an empty element, nothing is written.
  if (selected.empty()) {
    if (DOMElement* empty = firstOf(*myXMLParser, list, "empty")) {
      out->raw("  <text>");
      outputContentsOfNode(empty);
      out->line("  </text>");
    }
    return;
  }

  if (DOMElement* sort = firstOf(*myXMLParser, list, "sort")) {
    std::string asc = XMLParser::attribute(sort, "ascending");
    // "ascending" set to "true" wins. Otherwise, "descending" set to "true" sorts descending.
    // Otherwise, only "ascending" set to "false" does, so no attributes means ascending.
    bool desc = asc == "true"                                        ? false
                : XMLParser::attribute(sort, "descending") == "true" ? true
                                                                     : asc == "false";
    // Unlike columns and filters, an empty plugin attribute is passed on as it stands, not turned
    // into "vanilla".
    AssComp comp(XMLParser::attribute(sort, "plugin"), XMLParser::attribute(sort, "name"), &myState,
                 desc, XMLParser::attribute(sort, "numeric") == "true");
    // Without a sort element, rows follow the state map's own order.
    std::stable_sort(selected.begin(), selected.end(), comp);
  }

  auto columns = myXMLParser->getTagListFromNode(list, "column");
  out->line("  <table class=\"playerlist\">");
  out->line("    <tr>");
  // A column title is the template writer's, markup and all.
  for (DOMElement* c : columns)
    out->line("      <td>" + markupOrText(XMLParser::attribute(c, "title")) + "</td>");
  out->line("    </tr>");
  for (Assassin* a : selected) {
    // The assassin came from the map, so at finds it. Its state can still be null, which gives
    // every cell the word "null".
    AssassinState* state = myState.at(a);
    out->line("    <tr>");
    for (DOMElement* c : columns) {
      std::string plugin = XMLParser::attribute(c, "plugin");
      if (plugin.empty()) plugin = "vanilla";
      auto value =
          state ? state->getTextProperty(plugin, XMLParser::attribute(c, "name")) : std::nullopt;
      // A missing value is shown as the word "null", escaped as plain text.
      out->line("      <td>" + plainText(value.value_or("null")) + "</td>");
    }
    out->line("    </tr>");
  }
  out->line("  </table>");
}

bool WebPageParser::filterHolds(Assassin* assassin, DOMElement* filter) {
  std::string plugin = XMLParser::attribute(filter, "plugin");
  if (plugin.empty()) plugin = "vanilla";
  auto it = myState.find(assassin);
  // A filter on a plugin that isn't loaded holds for nobody.
  if (it == myState.end() || !it->second) return false;
  return ColourFilterFilter::ask(myPlugins, plugin, it->second,
                                 XMLParser::attribute(filter, "property"),
                                 XMLParser::attribute(filter, "condition"));
}

// The and's ors are alternatives, one of which must hold when any exist, and every filter must
// hold too. An and with neither holds. Each call comes before the combining operator, so every
// child is evaluated.
bool WebPageParser::parseAnd(Assassin* assassin, DOMElement* andElement) {
  auto ors = myXMLParser->getTagListFromNode(andElement, "or");
  bool r = true;
  if (!ors.empty()) {
    r = false;
    for (DOMElement* o : ors) r = parseOr(assassin, o) || r;
  }
  for (DOMElement* f : myXMLParser->getTagListFromNode(andElement, "filter")) {
    r = filterHolds(assassin, f) && r;
  }
  return r;
}

// An or holds when it has ands and all of them hold, or when any filter holds. With no ands and no
// filters it fails. One failing and plus one holding filter gives true.
bool WebPageParser::parseOr(Assassin* assassin, DOMElement* orElement) {
  auto ands = myXMLParser->getTagListFromNode(orElement, "and");
  bool r = !ands.empty();
  for (DOMElement* a : ands) r = parseAnd(assassin, a) && r;
  for (DOMElement* f : myXMLParser->getTagListFromNode(orElement, "filter")) {
    r = filterHolds(assassin, f) || r;
  }
  return r;
}

}  // namespace oxmere
