/*
 * A SummaryCreator that sorts by event time unless given another comparator, and labels events
 * with their pretty-printed date and time.
 */
#include "publish/HeadlinesCreator.h"

#include "base/Tools.h"
#include "records/Event.h"

namespace oxmere {

HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins)
    : HeadlinesCreator(target, plugins, std::make_unique<HeadlineComparator>()) {}

HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins,
                                   std::unique_ptr<EventComparator> comparator)
    : SummaryCreator(target, plugins, std::move(comparator)) {}

// dayOf and timeOf both read getEventTime, so day headings and times follow the default sort key.
std::string HeadlinesCreator::dayOf(Event* event) const {
  return Tools::prettyDate(event->getEventTime());
}

std::string HeadlinesCreator::timeOf(Event* event) const {
  return Tools::prettyTime(event->getEventTime());
}

}  // namespace oxmere
