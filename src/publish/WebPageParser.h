// Builds one list page (a "ListPage.dtd" XML document) from a page template: the
// template's titles and texts are copied, each `list` becomes a table of the
// assassins its and/or/filter tree selects, sorted and with the columns it names,
// followed by links to the news, summary and list pages. The page is written to a
// temporary file beside the target and put in place when generate() completes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <xercesc/dom/DOM.hpp>

#include "base/PageFile.h"
#include "plugin/PluginMap.h"
#include "publish/PageCreator.h"
#include "publish/PageRender.h"
#include "state/StateMap.h"
#include "xml/XMLParser.h"

namespace oxmere {

class WebPageParser {
 public:
  // Orders assassins by one property of their states (missing values first when
  // ascending); never calls two different assassins equal.
  class AssComp {
   public:
    AssComp(std::string plugin, std::string property, const StateMap* myState, bool desc, bool num)
        : plugin(std::move(plugin)),
          property(std::move(property)),
          myState(myState),
          desc(desc),
          num(num) {}
    // -1, 0 or 1. A numeric sort over a text that is not a whole number throws
    // NumberFormatException.
    int compare(Assassin* a, Assassin* b) const;
    bool operator()(Assassin* a, Assassin* b) const { return compare(a, b) < 0; }

   private:
    std::string plugin;
    std::string property;
    const StateMap* myState;
    bool desc;
    bool num;
  };

  // Parses the template (XMLParseException) and opens the output. An output that
  // can't be created is reported on standard error and generate() then writes
  // nothing. The maps and page set must outlive the parser.
  WebPageParser(const std::string& templateFile, const StateMap& myState,
                const PluginMap& myPlugins, const std::string& target, const PageSet& linkedPages);
  virtual ~WebPageParser() = default;

  // Copies the node's children: text as it stands, elements as bare tags around
  // their copied content (attributes dropped).
  virtual void outputContentsOfNode(xercesc::DOMNode* node);
  // Writes the whole page, renders it with each (HTML file, style sheet) pair
  // and puts the XML and HTML files in place together (IOException naming the
  // page when a rendering fails, and nothing is replaced).
  virtual void generate(const RenderList& renders = {}, DocumentType doctype = DocumentType::kSkip);
  // Writes the parsed template as text to `filename`.
  virtual void output(const std::string& filename);

 private:
  void parselist(xercesc::DOMElement* list);
  bool parseAnd(Assassin* assassin, xercesc::DOMElement* andElement);
  bool parseOr(Assassin* assassin, xercesc::DOMElement* orElement);
  bool filterHolds(Assassin* assassin, xercesc::DOMElement* filter);
  std::string contentsOf(xercesc::DOMNode* node);

  std::unique_ptr<XMLParser> myXMLParser;
  const StateMap& myState;
  const PluginMap& myPlugins;
  std::unique_ptr<PageFile> out;  // absent when the output couldn't be created
  std::string target;
  const PageSet& linkedPages;
};

}  // namespace oxmere
