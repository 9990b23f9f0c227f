/*
 * Builds every assassin's state at the acting time with the plugin-aware builder and prints it.
 * For each assassin a header names the player, then every known plugin's fields print as plugin,
 * field and text value, then each pseudonym's value on its own line.
 */
#include "console/DumpStateCommand.h"

#include <iostream>

#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "state/StateBuilder.h"
#include "base/Tools.h"

namespace oxmere {

void DumpStateCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  dumpState(plugins, params);
}

void DumpStateCommand::dumpState(const PluginMap& plugins, const ParamMap&) {
  StateMap states = StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  for (const auto& [assassin, state] : states) {
    Player* player = assassin->getPlayer();
    // An assassin without a player still gets its block, headed null.
    std::cout << "*** Assassin played by " << (player ? player->getName() : "null") << "\n";
    for (const std::string& plugin : state->getKnownPlugins()) {
      const auto fields = state->getState(plugin);  // a copy: keep it alive for the loop
      if (!fields) continue;
      for (const auto& [field, value] : *fields) {
        std::cout << plugin << ", " << field << " => "
                  << state->getTextProperty(plugin, field).value_or("null") << "\n";
      }
    }
    for (Pseudonym* p : state->getPseudonyms()) std::cout << p->getValue() << "\n";
  }
  std::cout.flush();
}

}  // namespace oxmere
