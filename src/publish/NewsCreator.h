// One news run's page writers: a news page per configured news date (plus page
// "00" for everything before the first), the updates page and the headlines
// page. Routes each visible event to the page of its date and to both
// summaries, then writes them all. Every writer opens its file when the creator
// is built; the creator owns them, and getPages stays valid while it lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "publish/HeadlinesCreator.h"
#include "publish/NewsPage.h"
#include "publish/PageCreator.h"
#include "publish/UpdatesCreator.h"

namespace oxmere {

class NewsCreator {
 public:
  // Reads "news-page-name", "updates-page-name", "headlines-page-name" and the
  // "news-date-" settings. A bad date is TimeParseException; a page file that
  // can't be created is IOException.
  NewsCreator(const std::string& path, const PluginMap* plugins);
  virtual ~NewsCreator() = default;

  // `snapshot` holds the participants' states as the news run has them now; the
  // pages take what they show of the event before this returns.
  virtual void addEvent(Event* event, const Snapshot& snapshot);
  // Writes and renders every news page, then the updates and headlines pages.
  virtual void generate();
  // After generate: every news page, in link-name order.
  virtual const PageSet& getPages() const { return pages; }
  // The news page of the latest event added (events come in time order), or page
  // "00" when none was.
  const PageCreator* latestPage() const { return latest ? latest : dates.begin()->second.get(); }

 private:
  // Start time -> page; key 0 holds page "00". Owns the pages.
  std::map<int64_t, std::unique_ptr<NewsPage>> dates;
  std::unique_ptr<UpdatesCreator> uc;
  std::unique_ptr<HeadlinesCreator> hc;
  const PluginMap* plugins;
  PageSet pages;
  const PageCreator* latest = nullptr;
};

}  // namespace oxmere
