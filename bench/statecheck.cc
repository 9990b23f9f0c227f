// Loads a benchmark game through the state engine and prints a summary line, so
// that a generated game can be checked (and the full state build timed on its
// own) before the console commands exist. Usage: statecheck CONFIG TIME-MILLIS
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Assassin.h"
#include "AssassinState.h"
#include "DatabaseBackend.h"
#include "StateBuilder.h"
#include "xml/Config.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: statecheck CONFIG TIME-MILLIS\n";
    return 2;
  }
  try {
    oxmere::Config::init(argv[1]);
    oxmere::DatabaseBackend::init();
    int64_t at = std::stoll(argv[2]);
    oxmere::StateBuilder builder;
    oxmere::StateMap states = builder.buildStateAtTime(at);
    int alive = 0, active = 0, pseudonyms = 0, competent = 0, inUse = 0;
    for (auto& [assassin, state] : states) {
      alive += state->isAlive();
      active += state->isActive();
      pseudonyms += static_cast<int>(state->getPseudonyms().size());
      auto c = state->getProperty("chocolate", "competent");
      auto u = state->getProperty("tuttifrutti", "in use");
      auto text = [](const auto& v) {
        const std::string* s = v ? std::get_if<std::string>(&*v) : nullptr;
        return s ? *s : std::string();
      };
      competent += text(c) == "true";
      inUse += text(u) == "true";
    }
    std::cout << "assassins " << states.size() << " alive " << alive << " active " << active
              << " pseudonyms " << pseudonyms << " competent " << competent << " in-use "
              << inUse << "\n";
  } catch (const std::exception& e) {
    std::cerr << "statecheck: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
