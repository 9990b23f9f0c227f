#include "xml/Config.h"

#include "base/WholeNumber.h"
#include "exceptions/ConfigFileException.h"

namespace oxmere {

std::unique_ptr<XMLParser> Config::myXMLParser;
std::optional<ColourFilterList> Config::colourFilters;
std::map<std::pair<std::string, std::string>, std::optional<std::string>> Config::settings;

namespace {

// Reading before init would dereference nothing; say what went wrong instead.
XMLParser& parsed(const std::unique_ptr<XMLParser>& parser) {
  if (!parser) throw ConfigFileException("The configuration file has not been read");
  return *parser;
}

}  // namespace

void Config::init(const std::string& filename) {
  try {
    auto parser = std::make_unique<XMLParser>(filename);
    // A failed read keeps the file read before; a good one replaces it and all
    // that was worked out from it.
    myXMLParser = std::move(parser);
    settings.clear();
    colourFilters.reset();
  } catch (const XMLParseException& e) {
    throw ConfigFileException(static_cast<const std::exception&>(e));
  }
}

std::vector<xercesc::DOMElement*> Config::getTagList(const std::string& tagName) {
  return parsed(myXMLParser).getTagList(tagName);
}

std::vector<std::pair<std::string, std::string>> Config::getPluginList() {
  return parsed(myXMLParser).getNodeList("plugin");
}

xercesc::DOMElement* Config::getPlugin(const std::string& name) {
  return parsed(myXMLParser).getNodeWithName("plugin", "name", name);
}

std::optional<std::string> Config::getConfig(const std::string& pluginName,
                                             const std::string& key) {
  XMLParser& parser = parsed(myXMLParser);
  auto key_ = std::make_pair(pluginName, key);
  auto found = settings.find(key_);
  if (found != settings.end()) return found->second;
  std::optional<std::string> value = parser.lookup(pluginName, key);
  settings.emplace(std::move(key_), value);
  return value;
}

std::string Config::getVanillaSetting(const std::string& key) {
  return getConfig("vanilla", key).value_or("");
}

int Config::getConfigInt(const std::string& pluginName, const std::string& key) {
  std::optional<std::string> text = getConfig(pluginName, key);
  if (!text) return 0;
  return parseWhole<int, NumberRule::kExact>(*text).value_or(0);
}

}  // namespace oxmere
