#include "console/DumpKillTreeCommand.h"

#include <iostream>

#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/kinds/Death.h"
#include "records/Player.h"
#include "records/StateChange.h"
#include "base/Tools.h"

namespace oxmere {

namespace {
std::string nameOf(const AssassinViewer& view) {
  Assassin* a = view.getAssassin();
  Player* p = a ? a->getPlayer() : nullptr;
  return p ? p->getName() : "null";
}
}  // namespace

void DumpKillTreeCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  dumpKillTree(plugins, params);
}

void DumpKillTreeCommand::dumpKillTree(const PluginMap&, const ParamMap&) {
  // Players and assassins in bulk: naming each killer and victim would otherwise
  // read its assassin, player and the player's assassins one row at a time.
  Player::getAllPlayers();
  Assassin::getAllAssassins();
  Player::associatePlayersWithAssassins();
  std::string graph = "digraph KillTree {\n";
  for (StateChange* change :
       StateChange::getByClassAtTime(Death::CLASS_NAME, Tools::getNowTime())) {
    auto* death = dynamic_cast<Death*>(change);
    if (!death) continue;
    graph += "\"" + nameOf(death->getKiller()) + "\" -> \"" + nameOf(death->getVictim()) + "\";\n";
  }
  std::cout << graph << "}\n";
  std::cout.flush();
}

}  // namespace oxmere
