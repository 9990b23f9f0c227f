// The headlines page: every visible event's headline by event time, under the
// days of the events, with the time of day.
#pragma once

#include <memory>
#include <string>

#include "publish/SummaryCreator.h"

namespace oxmere {

class HeadlinesCreator : public SummaryCreator {
 public:
  // Event time, ascending.
  class HeadlineComparator : public EventTimeComparator {};

  HeadlinesCreator(const std::string& target, const PluginMap* plugins);
  HeadlinesCreator(const std::string& target, const PluginMap* plugins,
                   std::unique_ptr<EventComparator> comparator);

 private:
  std::string pageTitle() const override { return "Headlines"; }
  std::string dayOf(Event* event) const override;
  std::string timeOf(Event* event) const override;
  std::string otherSummarySetting() const override { return "updates-page-name"; }
  std::string otherSummaryLabel() const override { return "Updates"; }
};

}  // namespace oxmere
