/*
 * Parses plugin numbers as signed decimal whole numbers through parseWholeOrThrow and reads plugin
 * settings from Config by plugin name and key.
 */
#include "plugin/PluginSettings.h"

#include "base/WholeNumber.h"
#include "exceptions/NumberFormatException.h"
#include "xml/Config.h"

namespace oxmere {

int32_t PluginSettings::parseInt(const std::string& text) {
  return parseWholeOrThrow<int32_t, NumberRule::kSigned>(text);
}

int64_t PluginSettings::parseLong(const std::string& text) {
  return parseWholeOrThrow<int64_t, NumberRule::kSigned>(text);
}

int32_t PluginSettings::requiredInt(const std::string& pluginName, const std::string& key) {
  std::optional<std::string> value = Config::getConfig(pluginName, key);
  // A missing value and a parse failure both reach the single throw below, so the message names
  // plugin and key rather than quoting the bad text.
  try {
    if (value) return parseInt(*value);
  } catch (const NumberFormatException&) {
  }
  throw NumberFormatException("Plugin " + pluginName + ": setting \"" + key +
                              "\" is missing or not a whole number");
}

std::string PluginSettings::text(const std::string& pluginName, const std::string& key,
                                 const std::string& fallback) {
  // Only an absent setting takes the fallback; a setting that is present but empty is returned as
  // it is.
  return Config::getConfig(pluginName, key).value_or(fallback);
}

}  // namespace oxmere
