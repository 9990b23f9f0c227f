// Loads a benchmark game through the state engine and prints a summary line, so
// that a generated game can be checked (and the engine timed on its own, without
// the console around it). Usage: statecheck CONFIG TIME-MILLIS [news|render-jobs]
// With "news" it loads the configured plugins and does the news run (which writes
// and renders the news, updates and headlines pages) instead of the full build;
// with "render-jobs" it prints how many renderings the pages would run at once.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "publish/PageCreator.h"
#include "publish/PageRender.h"
#include "records/Assassin.h"
#include "rules/PluginRegistry.h"
#include "state/AssassinState.h"
#include "state/StateBuilder.h"
#include "store/DatabaseBackend.h"
#include "xml/Config.h"

int main(int argc, char** argv) {
  const bool news = argc == 4 && std::string(argv[3]) == "news";
  const bool jobs = argc == 4 && std::string(argv[3]) == "render-jobs";
  if (argc != 3 && !news && !jobs) {
    std::cerr << "usage: statecheck CONFIG TIME-MILLIS [news|render-jobs]\n";
    return 2;
  }
  try {
    oxmere::Config::init(argv[1]);
    if (jobs) {
      std::cout << oxmere::RenderBatch::jobs() << "\n";
      return 0;
    }
    oxmere::DatabaseBackend::init();
    int64_t at = std::stoll(argv[2]);
    oxmere::PluginMap plugins = oxmere::PluginRegistry::loadConfiguredPlugins();
    oxmere::StateBuilder builder(&plugins);
    oxmere::StateMap states = news ? builder.doNews(at) : builder.buildStateAtTime(at);
    if (news) std::cout << "news pages " << builder.getPages().size() << " ";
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
              << " pseudonyms " << pseudonyms << " competent " << competent << " in-use " << inUse
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "statecheck: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
