#include "plugin/PluginSettings.h"

#include <charconv>

#include "exceptions/NumberFormatException.h"
#include "exceptions/PluginInstantiationException.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

template <class T>
T parseWhole(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a minus but not a plus; both signs are ordinary in typed numbers.
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  T out = 0;
  auto [ptr, ec] = std::from_chars(begin, end, out, 10);
  if (begin == end || ec != std::errc() || ptr != end)
    throw NumberFormatException("For input string: \"" + text + "\"");
  return out;
}

}  // namespace

int32_t PluginSettings::parseInt(const std::string& text) { return parseWhole<int32_t>(text); }

int64_t PluginSettings::parseLong(const std::string& text) { return parseWhole<int64_t>(text); }

int32_t PluginSettings::requiredInt(const std::string& pluginName, const std::string& key) {
  std::optional<std::string> value = Config::getConfig(pluginName, key);
  try {
    if (value) return parseInt(*value);
  } catch (const NumberFormatException&) {
  }
  throw PluginInstantiationException("Plugin " + pluginName + ": setting \"" + key +
                                     "\" is missing or not a whole number");
}

std::string PluginSettings::text(const std::string& pluginName, const std::string& key,
                                 const std::string& fallback) {
  return Config::getConfig(pluginName, key).value_or(fallback);
}

}  // namespace oxmere
