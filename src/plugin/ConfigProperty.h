// One setting a plugin class offers on the game set-up page: its key in the
// plugin's configuration section, the label shown and the default filled in.
#pragma once

#include <string>

namespace oxmere {

class ConfigProperty {
 public:
  ConfigProperty(std::string name, std::string description, std::string def)
      : name(std::move(name)), description(std::move(description)), def(std::move(def)) {}
  virtual ~ConfigProperty() = default;

  virtual std::string getName() const { return name; }
  virtual std::string getDescription() const { return description; }
  virtual std::string getDefault() const { return def; }

 private:
  std::string name;
  std::string description;
  std::string def;
};

}  // namespace oxmere
