#include "publish/NewsCreator.h"

#include "base/Tools.h"
#include "records/Event.h"
#include "xml/Config.h"

namespace oxmere {

namespace {
std::string twoDigits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }
}  // namespace

NewsCreator::NewsCreator(const std::string& path, const PluginMap* plugins) : plugins(plugins) {
  std::string npn = Config::getVanillaSetting("news-page-name");
  auto first = std::make_unique<NewsPage>(path + npn + "00.xml", plugins);
  first->setLinkName(npn + "00.html");
  dates[0] = std::move(first);
  for (int i = 1;; ++i) {
    auto date = Config::getConfig("vanilla", "news-date-" + std::to_string(i));
    if (!date) break;
    int64_t start = Tools::unFormatTime(*date);
    auto page = std::make_unique<NewsPage>(path + npn + twoDigits(i) + ".xml", plugins);
    page->setLinkName(npn + twoDigits(i) + ".html");
    // Two dates at one time: the later page takes the slot, the earlier is dropped
    // (its temporary file goes with it).
    dates[start] = std::move(page);
  }
  uc = std::make_unique<UpdatesCreator>(
      path + Config::getVanillaSetting("updates-page-name") + ".xml", plugins);
  hc = std::make_unique<HeadlinesCreator>(
      path + Config::getVanillaSetting("headlines-page-name") + ".xml", plugins);
}

void NewsCreator::addEvent(Event* event, const Snapshot& snapshot) {
  int64_t time = event->getEventTime();
  auto it = dates.upper_bound(time);
  // Before every start time (only a negative time can be): page "00".
  NewsPage* page = it == dates.begin() ? dates.begin()->second.get() : std::prev(it)->second.get();
  // Filled once: the states are the news run's own and move on with the next event.
  FilledEvent filled = page->fillEvent(event, snapshot, page);
  page->addFilled(filled);
  latest = page;
  uc->addFilled(filled);
  hc->addFilled(filled);
}

void NewsCreator::generate() {
  std::vector<PageCreator*> all;
  for (auto& [start, page] : dates) all.push_back(page.get());
  uc->setAllNewsPages(all);
  hc->setAllNewsPages(all);
  for (auto& [start, page] : dates) {
    page->setAllNewsPages(all);
    pages = page->getAllNewsPages();
    page->generate();
  }
  uc->generate();
  hc->generate();
}

}  // namespace oxmere
