// The plugins of a configuration file and their properties, read without the DOM
// parser. Starting Xerces-C builds the regular-expression tables of all of
// Unicode, whatever is parsed: two thirds of a web request that only needs a few
// settings. libxml2 reads a small file in a hundredth of that. read() takes only a
// file that the DOM parser is sure to read the same way and without a word to
// say (UTF-8 XML 1.0, no declarations of its own in its document type, names in
// ASCII, nothing libxml2 warns about); any other is declined, and the caller
// reads it with XMLParser, which also gives every message about a broken file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _xmlNode;  // libxml2's node

namespace oxmere {

class PlainConfig {
 public:
  // nullopt when the text needs the DOM parser.
  static std::optional<PlainConfig> read(const std::string& text);

  // What XMLParser::getNodeList("plugin") answers for the same text.
  std::vector<std::pair<std::string, std::string>> pluginList() const;
  // What XMLParser::lookup answers for the same text.
  std::optional<std::string> lookup(const std::string& pluginName,
                                    const std::string& property) const;

 private:
  struct Property {
    std::string name;
    std::optional<std::string> value;  // its first child node's, absent when it has none
  };
  struct Plugin {
    std::string name;
    std::string cls;
    std::vector<Property> properties;  // the direct `property` children, in order
  };
  // Takes every `plugin` element below `node`; false at anything the DOM parser
  // could hold otherwise.
  bool take(const _xmlNode* node);

  // Every `plugin` element at any depth, in document order.
  std::vector<Plugin> plugins;
};

}  // namespace oxmere
