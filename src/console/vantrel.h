// The umpire's console program: one command per run. main scans the arguments,
// reads the configuration, opens the database, loads the plugins, builds the
// command table, sets the acting time, runs the command and commits. Every
// built-in command is a row of one table (word and body) in vantrel.cc; the bodies
// are class-level operations here, defined by what they work on:
//   vantrel.cc           the road and the command table
//   RecordDialogues.cc   players, assassins, pseudonyms, participants
//   EventDialogues.cc    events and reports
//   GameCommands.cc      the whole-game commands (state, mail, pages, kill tree)
//   NativeSupport.cc     "./vantrel.so", execnative and the report editor
// A body that gets no required selection prints one line and ends the process with
// status 1, before any commit.
#pragma once

#include <string>
#include <vector>

#include "plugin/Command.h"
#include "plugin/PluginMap.h"
#include "publish/MailBatch.h"
#include "state/StateMap.h"

namespace oxmere {

class Event;
class Player;
class StateChangeSnapshot;

// One row of the console's built-in command table. The console has no log-in, so
// every row keeps the default access; the dispatcher that has users checks the
// row's access once, before the body runs.
struct ConsoleCommand {
  using Body = void (*)(const PluginMap& plugins, const ParamMap& params);

  const char* word;
  Body body;
  CommandAccess access = CommandAccess::kAnyone;
};

class vantrel {
 public:
  vantrel() = delete;

  static const std::string SYNTAX;
  // Whether "./vantrel.so" was loaded when the program started.
  static bool natv;

  // The words after the program name; returns the process status.
  static int main(const std::vector<std::string>& args);
  // The built-in commands, in the order they are entered.
  static const std::vector<ConsoleCommand>& builtinCommands();
  // Enters the built-in commands, each replacing a command of the same word.
  static void setupCommandMap(CommandTable& commands);
  // Runs a bash command line on the terminal through the support library and
  // waits for it; without the library says so on standard output.
  static void execnative(const std::string& line);
  // The support library's one function.
  static void realexecnative(const std::string& line);
  // A view map of the state map, for plugin hooks and the plugin connector.
  static ViewMap viewerifyStateMap(const StateMap& states);

  // Record commands.
  static Player* addPlayer(const PluginMap& plugins, const ParamMap& params);
  static void addAssassin(Player* player, const PluginMap& plugins, const ParamMap& params);
  static void editAssassin(const PluginMap& plugins, const ParamMap& params);
  static void addPseudonym(const PluginMap& plugins, const ParamMap& params);
  static void addParticipant(const PluginMap& plugins, const ParamMap& params);
  // Event and report commands.
  static Event* addEvent(const PluginMap& plugins, const ParamMap& params);
  static void editEvent(const PluginMap& plugins, const ParamMap& params);
  static void addReport(Event* event, const PluginMap& plugins, const ParamMap& params);
  static void editReport(const PluginMap& plugins, const ParamMap& params);
  // Whole-game commands; each reads the acting time through Tools::getNowTime.
  static void dumpState(const PluginMap& plugins, const ParamMap& params);
  static void updateState(const PluginMap& plugins, const ParamMap& params);
  static void generateMail(const PluginMap& plugins, const ParamMap& params);
  static void generatePages(const PluginMap& plugins, const ParamMap& params);
  static void dumpKillTree(const PluginMap& plugins, const ParamMap& params);
  // The mail batch for the assassins of `states` that need mail; `extra` goes after
  // the headers of every message. Plugins may attach changes while asked. `read`,
  // when given, is what `states` were built from (StateBuilder::getChangesRead).
  // `letters`, when given, receives every letter made, with what the plugins
  // changed for it, and the players left out for an address the mail transfer
  // agent would refuse.
  static std::string sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                const std::string& extra,
                                const StateChangeSnapshot* read = nullptr,
                                std::vector<MailBatch::Letter>* letters = nullptr);

 private:
  // Loads "./vantrel.so" from the working folder, once.
  static void loadNative();
  // The editor path of the report commands: the text after editing `start` (none:
  // an empty file) in a private temporary file, which is removed afterwards.
  static std::string editText(const std::string* start);
};

}  // namespace oxmere
