// The updates page: every visible event by when it was last changed, newest
// first, under "New on" day lines, with the event's date and time.
#pragma once

#include <memory>
#include <string>

#include "publish/SummaryCreator.h"

namespace oxmere {

class UpdatesCreator : public SummaryCreator {
 public:
  // Last-modified time, newest first.
  class UpdateComparator : public EventComparator {
   public:
    int compare(Event* a, Event* b) override;
  };

  UpdatesCreator(const std::string& target, const PluginMap* plugins);
  UpdatesCreator(const std::string& target, const PluginMap* plugins,
                 std::unique_ptr<EventComparator> comparator);

 private:
  std::string pageTitle() const override { return "Updates"; }
  std::string dayOf(Event* event) const override;
  std::string timeOf(Event* event) const override;
  std::string otherSummarySetting() const override { return "headlines-page-name"; }
  std::string otherSummaryLabel() const override { return "Headlines"; }
};

}  // namespace oxmere
