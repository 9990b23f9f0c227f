// Number reading shared by the rule plugins: their settings and the numbers the
// umpire types into their questions. Settings are read when the plugin is named,
// so a bad one stops the plugin loading with a message naming plugin and key.
#pragma once

#include <cstdint>
#include <string>

namespace oxmere {

class PluginSettings {
 public:
  PluginSettings() = delete;

  // A decimal whole number (optional sign, digits, nothing else) within 32 / 64
  // bits; NumberFormatException quoting the text otherwise.
  static int32_t parseInt(const std::string& text);
  static int64_t parseLong(const std::string& text);

  // The plugin's setting `key` as a 32-bit whole number. Missing or not such a
  // number is a number error like any other, not a plugin that cannot be made:
  // NumberFormatException
  // "Plugin <plugin>: setting \"<key>\" is missing or not a whole number".
  static int32_t requiredInt(const std::string& pluginName, const std::string& key);
  // The setting's text, or `fallback` when it is missing.
  static std::string text(const std::string& pluginName, const std::string& key,
                          const std::string& fallback = "");
};

}  // namespace oxmere
