#include "console/vantrel.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <typeinfo>

#include "records/Assassin.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/AssassinDeactivation.h"
#include "state/AssassinState.h"
#include "store/DatabaseBackend.h"
#include "console/DumpKillTreeCommand.h"
#include "console/DumpStateCommand.h"
#include "records/kinds/Death.h"
#include "records/Event.h"
#include "console/GenerateMailCommand.h"
#include "console/GeneratePagesCommand.h"
#include "state/LightweightStateBuilder.h"
#include "console/MenuSelection.h"
#include "records/Player.h"
#include "plugin/Plugin.h"
#include "plugin/PluginConnector.h"
#include "rules/PluginRegistry.h"
#include "records/kinds/PluginStateChange.h"
#include "records/Pseudonym.h"
#include "records/kinds/PseudonymGain.h"
#include "base/Random.h"
#include "records/Report.h"
#include "records/kinds/Resurrection.h"
#include "plugin/TextQuestion.h"
#include "console/UpdateStateCommand.h"
#include "base/Tools.h"
#include "base/WriteAll.h"
#include "plugin/YesNoQuestion.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/ConfigFileException.h"
#include "exceptions/IOException.h"
#include "exceptions/PluginInstantiationException.h"
#include "exceptions/TimeParseException.h"
#include "xml/Config.h"

namespace oxmere {

const std::string vantrel::SYNTAX =
    "Syntax: vantrel [options] command [command option]\n"
    " Options:\n"
    "\t-f <configfile>\tSpecify a config file - defaults to config.xml\n"
    "\t-t <time>\tTime to run the statebuilder at - defaults to now\n";

bool vantrel::natv = false;

namespace {

using Body = std::function<void(const PluginMap&, const ParamMap&)>;

// A built-in command: holds nothing but its body; the acting time is not passed on
// (the bodies read Tools::getNowTime).
class BuiltinCommand : public Command {
 public:
  explicit BuiltinCommand(Body body) : body(std::move(body)) {}
  void command(const PluginMap& plugins, const ParamMap& params, int64_t time) override {
    body(plugins, params);
  }

 private:
  Body body;
};

// The built-in commands, in the order they are entered. Adding a command is one
// line here (plus its body).
const std::vector<std::pair<std::string, Body>>& builtins() {
  static const std::vector<std::pair<std::string, Body>> table = {
      {"add-player", [](auto& pl, auto& pa) { vantrel::addPlayer(pl, pa); }},
      {"add-assassin", [](auto& pl, auto& pa) { vantrel::addAssassin(nullptr, pl, pa); }},
      {"edit-assassin", [](auto& pl, auto& pa) { vantrel::editAssassin(pl, pa); }},
      {"add-event", [](auto& pl, auto& pa) { vantrel::addEvent(pl, pa); }},
      {"add-participant", [](auto& pl, auto& pa) { vantrel::addParticipant(pl, pa); }},
      {"add-event-with-report",
       [](auto& pl, auto& pa) {
         if (Event* event = vantrel::addEvent(pl, pa)) vantrel::addReport(event, pl, pa);
       }},
      {"edit-event", [](auto& pl, auto& pa) { vantrel::editEvent(pl, pa); }},
      {"add-report", [](auto& pl, auto& pa) { vantrel::addReport(nullptr, pl, pa); }},
      {"edit-report", [](auto& pl, auto& pa) { vantrel::editReport(pl, pa); }},
      {"add-pseudonym", [](auto& pl, auto& pa) { vantrel::addPseudonym(pl, pa); }},
      {"add-player-with-assassin",
       [](auto& pl, auto& pa) { vantrel::addAssassin(vantrel::addPlayer(pl, pa), pl, pa); }},
      {"dump-state", [](auto& pl, auto& pa) { DumpStateCommand::dumpState(pl, pa); }},
      {"update-state", [](auto& pl, auto& pa) { UpdateStateCommand::updateState(pl, pa); }},
      {"generate-mail", [](auto& pl, auto& pa) { GenerateMailCommand::generateMail(pl, pa); }},
      {"generate-pages", [](auto& pl, auto& pa) { GeneratePagesCommand::generatePages(pl, pa); }},
      {"dump-killtree", [](auto& pl, auto& pa) { DumpKillTreeCommand::dumpKillTree(pl, pa); }},
  };
  return table;
}

// The support library's function, when it was loaded.
using NativeExec = int (*)(const char*);
NativeExec nativeExec = nullptr;

void println(const std::string& line) { std::cout << line << "\n"; }

// A dialogue without a required selection ends the run here: no commit follows.
[[noreturn]] void endWithoutSelection(const std::string& line) {
  std::cout << line << std::endl;
  std::exit(1);
}

std::string kindName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // Printed in the dotted form under which the system names its classes
  // ("oxmere.PluginInstantiationException").
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) {
    name.replace(at, 2, ".");
  }
  return name;
}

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

// The state of one assassin at the acting time, replaying active events.
AssassinState* stateOf(Assassin* assassin) {
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  StateMap states = builder.generateState();
  auto it = states.find(assassin);
  return it == states.end() ? nullptr : it->second;
}

std::vector<Pseudonym*> pseudonymsOf(AssassinState* state) {
  return state ? state->getPseudonyms() : std::vector<Pseudonym*>();
}

std::vector<Assassin*> participantsOf(Event* event) {
  std::vector<Assassin*> out;
  if (event)
    for (auto& [n, assassin] : event->getParticipants()) out.push_back(assassin);
  return out;
}

// An active event at the acting time that carries a command's state changes; it
// keeps the empty headline, so it stays off the pages and out of the pickers.
Event* carrierEvent() {
  Event* event = new Event();
  event->setActive(true);
  event->setEventTime(Tools::getNowTime());
  return event;
}

bool yesNo(const std::string& label, bool def) {
  auto q = std::make_shared<YesNoQuestion>(label, def);
  MenuSelection::askQuestions({q});
  return q->getAnswer();
}

std::string textAnswer(const std::shared_ptr<TextQuestion>& q) {
  return q->getAnswer().value_or(q->getDefault());
}

// The answers to the six detail questions, asked in this order by both the
// add-player and the edit-assassin dialogues.
void setDetails(Player* player, const std::vector<std::shared_ptr<TextQuestion>>& answers) {
  player->setName(textAnswer(answers[0]));
  player->setEmail(textAnswer(answers[1]));
  player->setCollege(textAnswer(answers[2]));
  player->setAddress(textAnswer(answers[3]));
  player->setWaterStatus(textAnswer(answers[4]));
  player->setNotes(textAnswer(answers[5]));
}

// Lines of a stream, each ended by a line feed.
std::string readLines(std::istream& in, const std::string& what) {
  std::string text, line;
  while (std::getline(in, line)) text += line + "\n";
  if (in.bad()) throw IOException("Cannot read " + what);
  return text;
}

}  // namespace

void vantrel::loadNative() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  // Any failure only means running without it; execnative says so when it matters.
  void* library = dlopen("./vantrel.so", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  nativeExec = reinterpret_cast<NativeExec>(dlsym(library, "vantrel_realexecnative"));
  natv = nativeExec != nullptr;
}

void vantrel::execnative(const std::string& line) {
  if (natv) {
    realexecnative(line);
  } else {
    println("Not doing exec(), native library not loaded");
  }
}

void vantrel::realexecnative(const std::string& line) {
  std::cout.flush();
  std::cerr.flush();
  if (nativeExec) nativeExec(line.c_str());
}

ViewMap vantrel::viewerifyStateMap(const StateMap& states) {
  return oxmere::viewerifyStateMap(states);
}

void vantrel::setupCommandMap(CommandTable& commands) {
  for (const auto& [word, body] : builtins()) commands[word] = new BuiltinCommand(body);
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
  try {
    try {
      auto f = options.find("-f");
      Config::init(f != options.end() ? f->second : "config.xml");
    } catch (const ConfigFileException& e) {
      std::cerr << "vantrel: Error reading config file.\n" << messageOrNull(e) << "\n" << SYNTAX << std::endl;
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
      for (const auto& [name, className] : Config::getPluginList()) {
        if (className.empty()) continue;
        const PluginClass* pluginClass = PluginRegistry::find(className);
        if (!pluginClass) throw PluginInstantiationException(className);
        Plugin* plugin = nullptr;
        try {
          plugin = pluginClass->make();
        } catch (const std::exception& cause) {
          throw PluginInstantiationException(cause);
        }
        if (!plugin) throw PluginInstantiationException(className);
        plugin->setPluginName(name);
        plugin->setPluginConnector(new PluginConnector());
        for (auto& [commandWord, command] : plugin->getCommands()) commands[commandWord] = command;
        plugins.put(name, plugin);
      }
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

    where = "doing " + *word;
    try {
      entry->second->command(plugins, params, Tools::getNowTime());
      DatabaseBackend::commitAll();
    } catch (const TimeParseException& e) {
      std::cout.flush();
      std::cerr << "vantrel: Error parsing data while doing " << *word << "\n" << messageOrNull(e) << std::endl;
      return 1;
    } catch (const AssassinSQLException& e) {
      std::cout.flush();
      std::cerr << "vantrel: SQL error while doing " << *word << "\n" << messageOrNull(e) << std::endl;
      return 1;
    } catch (const IOException& e) {
      std::cout.flush();
      std::cerr << "vantrel: I/O error while doing " << *word << "\n" << messageOrNull(e) << std::endl;
      return 1;
    }
  } catch (const std::exception& e) {
    printException(e, where);
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << "vantrel: exception\nunknown failure while " << where << "\nunknown\nnull" << std::endl;
    return 1;
  }
  std::cout.flush();
  return 0;
}

// ---- Record commands

Player* vantrel::addPlayer(const PluginMap& plugins, const ParamMap& params) {
  auto name = std::make_shared<TextQuestion>("Real Name:", "");
  auto email = std::make_shared<TextQuestion>("Email:", "");
  auto college = std::make_shared<TextQuestion>("College:", "");
  auto address = std::make_shared<TextQuestion>("Address:", "");
  auto water = std::make_shared<TextQuestion>("Water Status:", "No Water");
  auto notes = std::make_shared<TextQuestion>("Other notes (will be sent to assassins):", "");
  auto correct = std::make_shared<YesNoQuestion>("Is this correct?", true);
  MenuSelection::askQuestions({name, email, college, address, water, notes, correct});
  if (!correct->getAnswer()) {
    println("Abort.");
    return nullptr;
  }
  Player* player = new Player();
  setDetails(player, {name, email, college, address, water, notes});
  println("Player added succesfully.");
  return player;
}

void vantrel::addAssassin(Player* player, const PluginMap& plugins, const ParamMap& params) {
  if (!player) {
    println("Player to add assassin for?");
    player = MenuSelection::select(Player::getAllPlayersOrderByName());
    if (!player) endWithoutSelection("No player selected, exiting");
  }
  Event* carrier = carrierEvent();
  auto active = std::make_shared<YesNoQuestion>("Make assassin active?", true);
  auto pseudonymText = std::make_shared<TextQuestion>("Pseudonym:", "");
  MenuSelection::askQuestions({active, pseudonymText});

  Assassin* assassin = new Assassin();
  assassin->setPlayer(player);
  if (active->getAnswer()) carrier->addStateChange(new AssassinActivation(assassin));
  Pseudonym* pseudonym = nullptr;
  if (!textAnswer(pseudonymText).empty()) {
    // The gain carries the ownership; the pseudonym's own owner stays unset.
    pseudonym = new Pseudonym();
    pseudonym->setValue(textAnswer(pseudonymText));
    carrier->addStateChange(new PseudonymGain(assassin, pseudonym));
  }

  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  const ViewMap views = viewerifyStateMap(builder.generateState());
  const AssassinViewer assassinView(assassin);
  const EventViewer carrierView(carrier);
  for (const auto& [name, plugin] : plugins) {
    QuestionList questions = plugin->getQuestions(assassinView, views);
    MenuSelection::askQuestions(questions);
    plugin->returnQuestions(assassinView, carrierView, views, questions);
  }

  if (!yesNo("Are these details correct?", true)) {
    Event::deleteEvent(carrier);
    Assassin::deleteAssassin(assassin);
    if (pseudonym) Pseudonym::deletePseudonym(pseudonym);
    println("Abort.");
  } else {
    println("Assassin added succesfully.");
  }
}

void vantrel::editAssassin(const PluginMap& plugins, const ParamMap& params) {
  println("Assassin to edit?");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  AssassinState* state = stateOf(assassin);
  Event* carrier = carrierEvent();
  Player* player = assassin->getPlayer();

  auto name = std::make_shared<TextQuestion>("Real Name:", player->getName());
  auto email = std::make_shared<TextQuestion>("Email:", player->getEmail());
  auto college = std::make_shared<TextQuestion>("College:", player->getCollege());
  auto address = std::make_shared<TextQuestion>("Address:", player->getAddress());
  auto water = std::make_shared<TextQuestion>("Water Status:", player->getWaterStatus());
  auto notes = std::make_shared<TextQuestion>("Other Notes (will be sent to assassins):", player->getNotes());
  auto alive = std::make_shared<YesNoQuestion>("Alive?", state->isAlive());
  auto active = std::make_shared<YesNoQuestion>("Active?", state->isActive());
  MenuSelection::askQuestions({name, email, college, address, water, notes, alive, active});

  setDetails(player, {name, email, college, address, water, notes});

  if (alive->getAnswer() && !state->isAlive()) carrier->addStateChange(new Resurrection(assassin));
  if (!alive->getAnswer() && state->isAlive()) carrier->addStateChange(new Death(assassin, assassin));
  if (!active->getAnswer() && state->isActive()) carrier->addStateChange(new AssassinDeactivation(assassin));
  if (active->getAnswer() && !state->isActive()) carrier->addStateChange(new AssassinActivation(assassin));

  for (const std::string& pluginName : state->getKnownPlugins()) {
    if (pluginName == "vanilla") continue;
    println("Modifying settings for plugin " + pluginName);
    const auto fields = state->getState(pluginName);
    if (!fields) continue;
    for (const auto& [field, value] : *fields) {
      const std::string* current = std::get_if<std::string>(&value);
      if (!current) continue;
      auto q = std::make_shared<TextQuestion>("Set " + field, *current);
      MenuSelection::askQuestions({q});
      const std::string answer = textAnswer(q);
      if (answer == *current) continue;
      // A plugin no longer configured still keeps its fields under its name.
      if (Plugin* plugin = plugins.get(pluginName))
        carrier->addStateChange(new PluginStateChange(assassin, plugin, field, answer));
      else
        carrier->addStateChange(new PluginStateChange(assassin, pluginName, field, answer));
    }
  }
}

void vantrel::addPseudonym(const PluginMap& plugins, const ParamMap& params) {
  println("Select Assassin: ");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  auto text = std::make_shared<TextQuestion>("Enter Pseudonym:", "");
  auto correct = std::make_shared<YesNoQuestion>("Is this correct?", true);
  MenuSelection::askQuestions({text, correct});
  if (!correct->getAnswer()) {
    println("Abort.");
    return;
  }
  Pseudonym* pseudonym = new Pseudonym();
  pseudonym->setValue(textAnswer(text));
  carrierEvent()->addStateChange(new PseudonymGain(assassin, pseudonym));
  println("Pseudonym added succesfully.");
}

void vantrel::addParticipant(const PluginMap& plugins, const ParamMap& params) {
  println("Select Event to add participant to: ");
  Event* event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
  if (!event) endWithoutSelection("No event selected, exiting");
  println("Select Assassin to add: ");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  const std::vector<Pseudonym*> pseudonyms = pseudonymsOf(stateOf(assassin));
  println("Select Assassin to add: ");
  Pseudonym* pseudonym = MenuSelection::select(pseudonyms);
  if (!pseudonym) endWithoutSelection("No pseudonym selected, exiting");
  for (auto& [n, participant] : event->getParticipants())
    if (participant == assassin)
      endWithoutSelection(assassin->getPrintable() + " is already participant " + std::to_string(n) +
                          " of this event");
  event->setParticipant(event->getMaxParticipantID() + 1, assassin, pseudonym);
}

// ---- Event and report commands

Event* vantrel::addEvent(const PluginMap& plugins, const ParamMap& params) {
  println("Select the assassins involved in the event: ");
  Event* event = new Event();
  LightweightStateBuilder builder(Tools::getNowTime());
  const std::vector<Assassin*> everyone = Assassin::getAllAssassinsOrderByRealName();
  std::vector<Assassin*> picked;
  while (Assassin* assassin = MenuSelection::select(everyone)) {
    // An assassin takes part in an event once; a second pick would only fail later.
    if (std::find(picked.begin(), picked.end(), assassin) != picked.end()) {
      println(assassin->getPrintable() + " is already in this event");
      continue;
    }
    picked.push_back(assassin);
    builder.registerInterest(assassin);
  }

  const StateMap states = builder.generateState();
  int n = 1;
  for (Assassin* assassin : builder.getInvolved()) {
    Player* player = assassin->getPlayer();
    println("Select pseudonym for " + (player ? player->getName() : std::string()));
    auto state = states.find(assassin);
    Pseudonym* pseudonym =
        MenuSelection::select(pseudonymsOf(state == states.end() ? nullptr : state->second));
    event->setParticipant(n++, assassin, pseudonym);
  }

  const std::string headline = Config::getConfig("vanilla", "default-headline").value_or("");
  for (auto& [number, assassin] : event->getParticipants())
    println("(" + std::to_string(number) + "): " + assassin->getPrintable());
  auto time = std::make_shared<TextQuestion>("Event Time:", Tools::formatTime(Tools::getNowTime()));
  auto headlineQ = std::make_shared<TextQuestion>("Headline:", headline);
  auto active = std::make_shared<YesNoQuestion>("Make Active?", true);
  auto visible = std::make_shared<YesNoQuestion>("Make Visible?", true);
  MenuSelection::askQuestions({time, headlineQ, active, visible});
  event->setEventTime(Tools::unFormatTime(textAnswer(time)));
  event->setHeadline(textAnswer(headlineQ));
  event->setActive(active->getAnswer());
  event->setVisible(visible->getAnswer());

  println("Enter Deaths:");
  const std::vector<Assassin*> participants = participantsOf(event);
  for (;;) {
    println("Select victim: ");
    Assassin* victim = MenuSelection::select(participants);
    if (!victim) break;
    println("Select killer: ");
    Assassin* killer = MenuSelection::select(participants);
    if (!killer) break;
    event->addStateChange(new Death(killer, victim));
  }

  const ViewMap views = viewerifyStateMap(states);
  const EventViewer eventView(event);
  for (const auto& [name, plugin] : plugins) {
    QuestionList questions = plugin->getQuestions(eventView, views);
    MenuSelection::askQuestions(questions);
    plugin->returnQuestions(eventView, views, questions);
  }

  if (!yesNo("Is this correct?", true)) {
    Event::deleteEvent(event);
    println("Abort.");
    return nullptr;
  }
  println("Event added succesfully.");
  return event;
}

void vantrel::editEvent(const PluginMap& plugins, const ParamMap& params) {
  println("Select Event to edit: ");
  Event* event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
  if (!event) endWithoutSelection("No Event Selected! Exiting...");
  auto time = std::make_shared<TextQuestion>("Event Time:", Tools::formatTime(event->getEventTime()));
  auto headline = std::make_shared<TextQuestion>("Headline:", event->getHeadline());
  auto active = std::make_shared<YesNoQuestion>("Make Active?", event->isActive());
  auto visible = std::make_shared<YesNoQuestion>("Make Visible?", event->isVisible());
  MenuSelection::askQuestions({time, headline, active, visible});
  if (!yesNo("Is this correct?", true)) {
    println("Abort.");
    return;
  }
  println("Event added succesfully.");
  // Parse before changing anything, so a bad time leaves the event as it was.
  const int64_t eventTime = Tools::unFormatTime(textAnswer(time));
  event->setEventTime(eventTime);
  event->setHeadline(textAnswer(headline));
  event->setActive(active->getAnswer());
  event->setVisible(visible->getAnswer());
  Event::commitAll();
}

namespace {

// The author and pseudonym of a report, picked from the event's participants;
// nullptr author means an umpire's comment.
std::pair<Assassin*, Pseudonym*> pickAuthor(Event* event) {
  println("Select Reporting Assassin: ");
  Assassin* author = MenuSelection::select(participantsOf(event));
  if (!author) {
    println("Adding Comment");
    return {nullptr, nullptr};
  }
  const std::vector<Pseudonym*> pseudonyms = pseudonymsOf(stateOf(author));
  println("Select Pseudonym for Assassin: ");
  return {author, MenuSelection::select(pseudonyms)};
}

}  // namespace

void vantrel::addReport(Event* event, const PluginMap& plugins, const ParamMap& params) {
  std::string text;
  if (std::optional<std::string> file = textParam(params, "-r")) text = Tools::readFile(*file);
  if (!event) {
    println("Select Event to add report to: ");
    event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
    if (!event) endWithoutSelection("No event selected, exiting");
  }
  auto [author, pseudonym] = pickAuthor(event);

  if (!text.empty()) {
    println("Report Text:");
    println(text);
  } else if (!natv) {
    println("Enter Report Text (end with ^D):");
    std::cout.flush();
    text = readLines(std::cin, "standard input");
    // What follows still reads the (ended) standard input: answers take defaults.
  } else {
    text = editText(nullptr);
  }

  if (!yesNo("Add report?", true)) {
    println("Abort.");
    return;
  }
  Report* report = new Report();
  report->setAssassin(author);
  report->setPseudonym(pseudonym);
  report->setText(text);
  event->addReport(report);
  println("Report added succesfully.");
  Event::commitAll();
}

void vantrel::editReport(const PluginMap& plugins, const ParamMap& params) {
  println("Select Report: ");
  Report* report = MenuSelection::select(Report::getAllReports());
  if (!report) endWithoutSelection("No report selected, exiting");
  auto [author, pseudonym] = pickAuthor(report->getEvent());
  const std::string current = report->getText();
  const std::string text = editText(&current);
  if (!yesNo("Correct?", true)) {
    println("Abort.");
    return;
  }
  report->setAssassin(author);
  report->setPseudonym(pseudonym);
  report->setText(text);
  println("Report updated succesfully.");
  Report::commitAll();
}

std::string vantrel::editText(const std::string* start) {
  // The file is made here, new and private: an existing file or link under /tmp
  // (another user's) is never opened, and a taken name just means another draw.
  Random random;
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0; attempt++) {
    name = "/tmp/tmp.ass." + std::to_string(random.nextInt());
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 100))
      throw IOException(name + ": " + std::strerror(errno));
  }
  // The text is read back before the file goes; nothing of it stays in /tmp.
  struct Remove {
    std::string name;
    ~Remove() { ::unlink(name.c_str()); }
  } remove{name};

  if (start) {
    if (int err = writeAll(fd, *start + "\n")) {
      ::close(fd);
      throw IOException(name + ": " + std::strerror(err));
    }
  }
  if (::close(fd) != 0) throw IOException(name + ": " + std::strerror(errno));

  execnative("touch \"" + name + "\"; chmod 600 \"" + name + "\"");
  execnative("if [[ $EDITOR == \"\" ]] ; then nano \"" + name + "\" ; else $EDITOR \"" + name +
             "\" ; fi");

  const int rfd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (rfd < 0) throw IOException(name + ": " + std::strerror(errno));
  std::string raw;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(rfd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(rfd);
      throw IOException(name + ": " + std::strerror(err));
    }
    if (n == 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(rfd);
  std::istringstream lines(raw);
  return readLines(lines, name);
}

}  // namespace oxmere
