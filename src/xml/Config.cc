/*
 * Keeps the run's one configuration file in class-level state and answers look-ups from it. init
 * tries PlainConfig first, and parses the DOM at once only when that read declines; otherwise
 * document() builds the DOM later from the kept name and text. getConfig remembers every answer in
 * settings, which init clears along with the colour filters so nothing from an older file stays.
 */
#include "xml/Config.h"

#include "base/WholeNumber.h"
#include "exceptions/ConfigFileException.h"

namespace oxmere {

std::unique_ptr<XMLParser> Config::myXMLParser;
std::optional<PlainConfig> Config::plain;
std::string Config::fileName;
std::string Config::fileText;
std::optional<ColourFilterList> Config::colourFilters;
std::map<std::pair<std::string, std::string>, std::optional<std::string>> Config::settings;

void Config::init(const std::string& filename) {
  try {
    std::string text = XMLParser::readFile(filename);
    std::optional<PlainConfig> read = PlainConfig::read(text);
    std::unique_ptr<XMLParser> parser;
    // Everything that can throw runs before the first assignment below.
    if (!read) parser = std::make_unique<XMLParser>(filename, std::move(text));
    // A failed read keeps the file read before; a good one replaces it and all
    // that was worked out from it.
    myXMLParser = std::move(parser);
    plain = std::move(read);
    fileName = filename;
    // The text is kept only for a later DOM; when the file is not plain, the DOM already exists.
    fileText = plain ? std::move(text) : std::string();
    settings.clear();
    colourFilters.reset();
  } catch (const XMLParseException& e) {
    throw ConfigFileException(static_cast<const std::exception&>(e));
  }
}

XMLParser& Config::document() {
  if (myXMLParser) return *myXMLParser;
  // Reading before init would dereference nothing; say what went wrong instead.
  if (!plain) throw ConfigFileException("The configuration file has not been read");
  try {
    myXMLParser = std::make_unique<XMLParser>(fileName, fileText);
  } catch (const XMLParseException& e) {
    throw ConfigFileException(static_cast<const std::exception&>(e));
  }
  return *myXMLParser;
}

std::vector<xercesc::DOMElement*> Config::getTagList(const std::string& tagName) {
  return document().getTagList(tagName);
}

std::vector<std::pair<std::string, std::string>> Config::getPluginList() {
  return plain ? plain->pluginList() : document().getNodeList("plugin");
}

xercesc::DOMElement* Config::getPlugin(const std::string& name) {
  return document().getNodeWithName("plugin", "name", name);
}

std::optional<std::string> Config::getConfig(const std::string& pluginName,
                                             const std::string& key) {
  auto key_ = std::make_pair(pluginName, key);
  auto found = settings.find(key_);
  // An absent setting is stored as nullopt too, so a missing key is searched for only once per
  // init.
  if (found != settings.end()) return found->second;
  std::optional<std::string> value =
      plain ? plain->lookup(pluginName, key) : document().lookup(pluginName, key);
  settings.emplace(std::move(key_), value);
  return value;
}

std::string Config::getVanillaSetting(const std::string& key) {
  return getConfig("vanilla", key).value_or("");
}

int Config::getConfigInt(const std::string& pluginName, const std::string& key) {
  std::optional<std::string> text = getConfig(pluginName, key);
  if (!text) return 0;
  // Missing text and text that parseWhole rejects both give 0, so a setting of "0" looks the same
  // as no setting.
  return parseWhole<int, NumberRule::kExact>(*text).value_or(0);
}

}  // namespace oxmere
