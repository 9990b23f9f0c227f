// The one parsed configuration file of the run, through class-level look-ups.
// init() must have succeeded before anything else here is called. The plugin list
// and the settings of a plain file come from PlainConfig; the DOM (XMLParser) is
// built from the same bytes the first time an element is asked for, or at once
// when the file is not plain. Both give the same answers, the DOM's messages.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xml/PlainConfig.h"
#include "xml/XMLParser.h"

namespace oxmere {

class ColourFilter;

// Colour class name -> filter, in document order of each name's first
// appearance; a later element of the same name replaces the filter in place.
using ColourFilterList = std::vector<std::pair<std::string, std::shared_ptr<ColourFilter>>>;

class Config {
 public:
  Config() = delete;

  // Reads the file; any failure becomes ConfigFileException with its message.
  static void init(const std::string& filename);
  // The file init() read last, named as it was given (relative to the working
  // folder, or absolute). Its folder is the game's own.
  static const std::string& getFileName() { return fileName; }
  static std::vector<xercesc::DOMElement*> getTagList(const std::string& tagName);
  // Configured plugin name to class name, in configuration order.
  static std::vector<std::pair<std::string, std::string>> getPluginList();
  static xercesc::DOMElement* getPlugin(const std::string& name);
  // Each (plugin, key) is looked up in the document once per init and then
  // answered from memory: the page writers ask for the same few settings for
  // every participant of every event, and a look-up walks the whole document.
  static std::optional<std::string> getConfig(const std::string& pluginName,
                                              const std::string& key);
  // A game-wide setting (plugin "vanilla"); empty when missing.
  static std::string getVanillaSetting(const std::string& key);
  // A plain decimal integer setting; 0 when missing or not such a number.
  static int getConfigInt(const std::string& pluginName, const std::string& key);
  // Every `colourfilter` element, parsed on the first call of the run; later calls
  // return the same list. Defined with the filters, in publish/ColourFilterList.cc.
  static const ColourFilterList& getColourFilters();

 private:
  // The DOM of the file read last, built on first need when `plain` holds it.
  static XMLParser& document();

  static std::unique_ptr<XMLParser> myXMLParser;
  static std::optional<PlainConfig> plain;
  // The file read last and its bytes, kept for the DOM while `plain` answers.
  static std::string fileName;
  static std::string fileText;
  static std::optional<ColourFilterList> colourFilters;
  // Answers of getConfig for the file read last, absent settings included.
  static std::map<std::pair<std::string, std::string>, std::optional<std::string>> settings;
};

}  // namespace oxmere
