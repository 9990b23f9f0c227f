// The time-extension plugin: loadable like any other, but it takes part in
// nothing. Loading it only reads and checks its one setting.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/Plugin.h"

namespace oxmere::raspberry {

class Raspberry : public Plugin {
 public:
  static std::string getDescription();

  // Reads "defaultTimeExtension" under the configured name;
  // NumberFormatException when it is missing or not a whole number.
  void setPluginConnector(PluginConnector* connector) override;
  void gameCreated() override {}

  int32_t getDefaultTimeExtension() const { return defaultTimeExtension; }

 private:
  // Nothing reads it; kept so a bad setting is still caught at load.
  int32_t defaultTimeExtension = 0;
};

}  // namespace oxmere::raspberry
