// The road of one run and the built-in command table. Every failure that reaches
// main ends here as one "vantrel: ..." message on standard error and status 1;
// what a command printed on standard output is flushed first, so it comes before.
#include "console/vantrel.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "base/Tools.h"
#include "console/Dialogue.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/ConfigFileException.h"
#include "exceptions/IOException.h"
#include "exceptions/InputException.h"
#include "exceptions/PluginInstantiationException.h"
#include "exceptions/TimeParseException.h"
#include "records/Event.h"
#include "rules/PluginRegistry.h"
#include "store/DatabaseBackend.h"
#include "xml/Config.h"

namespace oxmere {

const std::string vantrel::SYNTAX =
    "Syntax: vantrel [options] command [command option]\n"
    " Options:\n"
    "\t-f <configfile>\tSpecify a config file - defaults to config.xml\n"
    "\t-t <time>\tTime to run the statebuilder at - defaults to now\n";

namespace {

using dialogue::kLookBeforeAgain;
using dialogue::println;
using dialogue::tellStoredBeforeFailure;

// The command-table side of a row: the acting time is not passed on (the bodies
// read Tools::getNowTime).
class BuiltinCommand : public Command {
 public:
  explicit BuiltinCommand(const ConsoleCommand& row) : row(row) {}
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override {
    row.body(plugins, params);
  }

 private:
  const ConsoleCommand& row;
};

std::string kindName(const std::exception& e) { return Exception::kindName(e); }

std::optional<std::string> messageOf(const std::exception& e) { return Exception::messageOf(e); }

std::string messageOrNull(const std::exception& e) { return messageOf(e).value_or("null"); }

void printException(const std::exception& e, const std::string& where) {
  const std::optional<std::string> message = messageOf(e);
  const std::string kind = kindName(e);
  std::cout.flush();
  std::cerr << "vantrel: exception\n"
            << kind << " raised while " << where << "\n"
            << (message ? kind + ": " + *message : kind) << "\n"
            << message.value_or("null") << std::endl;
}

}  // namespace

const std::vector<ConsoleCommand>& vantrel::builtinCommands() {
  // Adding a command is one row here (plus its body).
  static const std::vector<ConsoleCommand> table = {
      {"add-player", [](auto& pl, auto& pa) { addPlayer(pl, pa); }},
      {"add-assassin", [](auto& pl, auto& pa) { addAssassin(nullptr, pl, pa); }},
      {"edit-assassin", &editAssassin},
      {"add-event", [](auto& pl, auto& pa) { addEvent(pl, pa); }},
      {"add-participant", &addParticipant},
      {"add-event-with-report",
       [](auto& pl, auto& pa) {
         if (Event* event = addEvent(pl, pa)) addReport(event, pl, pa);
       }},
      {"edit-event", &editEvent},
      {"add-report", [](auto& pl, auto& pa) { addReport(nullptr, pl, pa); }},
      {"edit-report", &editReport},
      {"add-pseudonym", &addPseudonym},
      // The assassin is added whatever add-player did: after an abort it asks for
      // the player itself.
      {"add-player-with-assassin",
       [](auto& pl, auto& pa) { addAssassin(addPlayer(pl, pa), pl, pa); }},
      {"dump-state", &dumpState},
      {"update-state", &updateState},
      {"generate-mail", &generateMail},
      {"generate-pages", &generatePages},
      {"dump-killtree", &dumpKillTree},
  };
  return table;
}

void vantrel::setupCommandMap(CommandTable& commands) {
  for (const ConsoleCommand& row : builtinCommands()) commands[row.word] = new BuiltinCommand(row);
}

ViewMap vantrel::viewerifyStateMap(const StateMap& states) {
  return oxmere::viewerifyStateMap(states);
}

int vantrel::main(const std::vector<std::string>& args) {
  loadNative();

  // Options before the command word configure the program; those after it belong
  // to the command. An option takes the next word unless that one begins with "-".
  std::map<std::string, std::string> options;
  ParamMap params;
  std::optional<std::string> word;
  bool inParams = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& w = args[i];
    if (w.empty() || w[0] != '-') {
      if (!word) word = w;
      inParams = true;
      continue;
    }
    std::string value;
    if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) value = args[++i];
    if (inParams)
      params[w] = value;
    else
      options[w] = value;
  }

  if (options.count("-v") || options.count("--version")) {
    println(Tools::VERSIONSTRING);
    return 0;
  }
  if (options.count("-h") || options.count("--help")) {
    std::cerr << SYNTAX << std::endl;
    println("Run with no parameters for a list of commands");
    return 0;
  }

  std::string where = "reading the configuration";
  // The command word once the command has started: what it stored by then is told.
  std::string started;
  try {
    try {
      auto f = options.find("-f");
      Config::init(f != options.end() ? f->second : "config.xml");
    } catch (const ConfigFileException& e) {
      std::cerr << "vantrel: Error reading config file.\n"
                << messageOrNull(e) << "\n"
                << SYNTAX << std::endl;
      return 1;
    }

    where = "opening the database";
    try {
      DatabaseBackend::init();
    } catch (const AssassinSQLException& e) {
      std::cerr << "vantrel: Error initialising database.\n" << messageOrNull(e) << std::endl;
      return 1;
    }

    where = "loading the plugins";
    CommandTable commands;
    PluginMap plugins;
    try {
      plugins = PluginRegistry::loadPlugins(Config::getPluginList(), commands);
    } catch (const PluginInstantiationException& e) {
      std::cerr << "vantrel: Could not instantiate plugin!\n"
                << kindName(e) + ": " + messageOrNull(e) << "\n"
                << messageOrNull(e) << std::endl;
      return 1;
    }
    setupCommandMap(commands);

    where = "setting the acting time";
    auto t = options.find("-t");
    if (t != options.end())
      Tools::setNowTime(t->second);
    else
      Tools::setNowTime(std::chrono::system_clock::now());

    auto entry = word ? commands.find(*word) : commands.end();
    if (entry == commands.end()) {
      std::cerr << SYNTAX << "\nCommands:\n";
      for (const auto& [commandWord, command] : commands) std::cerr << "\t" << commandWord << "\n";
      std::cerr.flush();
      return 1;
    }

    // Whoever runs the console is the umpire, so no row's access needs checking:
    // every console row is CommandAccess::kAnyone.
    where = "doing " + *word;
    started = *word;
    try {
      entry->second->command(plugins, params, Tools::getNowTime());
      DatabaseBackend::commitAll();
    } catch (const TimeParseException& e) {
      std::cout.flush();
      std::cerr << "vantrel: Error parsing data while doing " << *word << "\n"
                << messageOrNull(e) << std::endl;
      tellStoredBeforeFailure(*word);
      return 1;
    } catch (const AssassinSQLException& e) {
      std::cout.flush();
      // Saying it failed would have the umpire enter it a second time.
      if (DatabaseBackend::outcomeUnknown()) {
        std::cerr << "vantrel: The database was lost while " << *word
                  << " stored its changes: they may be stored or not.\n"
                  << kLookBeforeAgain << "\n"
                  << messageOrNull(e) << std::endl;
        return 1;
      }
      // A statement after the command's own commit (update-state's next round,
      // say) failed: the changes committed before it are no less stored.
      std::cerr << "vantrel: SQL error while doing " << *word << "\n"
                << messageOrNull(e) << std::endl;
      tellStoredBeforeFailure(*word);
      return 1;
    } catch (const IOException& e) {
      std::cout.flush();
      std::cerr << "vantrel: I/O error while doing " << *word << "\n"
                << messageOrNull(e) << std::endl;
      tellStoredBeforeFailure(*word);
      return 1;
    } catch (const InputException& e) {
      // A text too long for its column, found when the record was about to be
      // written: nothing of that commit was stored.
      std::cout.flush();
      std::cerr << "vantrel: Refused while doing " << *word << "\n"
                << messageOrNull(e) << std::endl;
      tellStoredBeforeFailure(*word);
      return 1;
    }
  } catch (const std::exception& e) {
    printException(e, where);
    if (!started.empty()) tellStoredBeforeFailure(started);
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << "vantrel: exception\nunknown failure while " << where << "\nunknown\nnull"
              << std::endl;
    if (!started.empty()) tellStoredBeforeFailure(started);
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace oxmere
