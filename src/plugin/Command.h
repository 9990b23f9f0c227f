// A console command, run once per run with the plugin map, the parameter map and
// the acting time. The console's own commands implement this directly; plugins'
// console commands derive from PluginCommand. Commands live until the process ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugin/PluginMap.h"

namespace oxmere {

class CanonicalEntity;
class Viewer;

// One value of a parameter: nothing (a record without a view, after conversion for
// web commands), a text, a record, or a record's view.
using ParamItem =
    std::variant<std::monostate, std::string, CanonicalEntity*, std::shared_ptr<Viewer>>;
// A parameter: one of the above or a list of them.
using ParamValue = std::variant<std::monostate, std::string, CanonicalEntity*,
                                std::shared_ptr<Viewer>, std::vector<ParamItem>>;
// Parameter name -> value, as the front ends fill it.
using ParamMap = std::map<std::string, ParamValue>;

// A console option's text: absent when the option was not given, empty when it
// was given without a value (or with one that is not text).
inline std::optional<std::string> textParam(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::string();
}

class Command {
 public:
  virtual ~Command() = default;
  virtual void command(const PluginMap& plugins, const ParamMap& params, int64_t time) = 0;
};

// Who may run a built-in command. A front end's command table carries it per
// command and its dispatcher checks it once, before the command runs, so no
// command re-checks. The console has no log-in: all its commands are kAnyone.
enum class CommandAccess {
  kAnyone,    // whoever got past the front end's log-in
  kRootOnly,  // the root user only
};

// Command word -> command. Plugins' commands are entered first and the built-in
// ones last, so a built-in command replaces a plugin's of the same name.
using CommandTable = std::map<std::string, Command*>;

}  // namespace oxmere
