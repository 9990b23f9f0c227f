// The console's generate-mail: writes the mail to every living, active player that
// a plugin wants to tell something (everyone with "-a") as one batch SMTP file,
// "email" or the "-o" file, readable by its owner only. Nothing is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class GenerateMailCommand : public Command {
 public:
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override;

  static void generateMail(const PluginMap& plugins, const ParamMap& params);
  // The batch for the assassins of `states` that need mail; `extra` goes after the
  // headers of every message. Plugins may attach changes while asked.
  static std::string sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                const std::string& extra);
};

}  // namespace oxmere
