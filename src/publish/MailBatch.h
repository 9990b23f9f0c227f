// The console's mail batch: one batch SMTP message per living, active assassin
// that needs mail (every one when forced), for a mail transfer agent to read with
// "-bS". Nothing is sent here. Asking the plugins whether mail is needed and for
// their texts may make them attach state changes, which the caller's commit writes.
#pragma once

#include <string>

#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class MailBatch {
 public:
  // The messages one after the other; `extra` stands between the headers and the
  // player's details of every message.
  static std::string compose(const StateMap& states, const PluginMap& plugins, bool force,
                             const std::string& extra);
  // `batch` and one more line feed, replacing a regular file at `path` whole
  // and readable by its owner only (it holds the players' details). A symlink
  // is kept and the file it names replaced; standard output, a pipe or a device
  // is written through. IOException when it can't.
  static void writeFile(const std::string& path, const std::string& batch);
};

}  // namespace oxmere
