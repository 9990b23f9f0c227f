/*
 * Supplies the updates page's order and day lines. Entries are sorted by their last change, newest
 * first, and grouped under that change's day, while each entry shows when the event itself takes
 * place.
 */
#include "publish/UpdatesCreator.h"

#include "base/Tools.h"
#include "records/Event.h"

namespace oxmere {

int UpdatesCreator::UpdateComparator::compare(Event* a, Event* b) {
  // Negating order's result puts the later modified time first.
  return -order(timeOrZero(a, &Event::getModifiedTime), timeOrZero(b, &Event::getModifiedTime));
}

UpdatesCreator::UpdatesCreator(const std::string& target, const PluginMap* plugins)
    : UpdatesCreator(target, plugins, std::make_unique<UpdateComparator>()) {}

UpdatesCreator::UpdatesCreator(const std::string& target, const PluginMap* plugins,
                               std::unique_ptr<EventComparator> comparator)
    : SummaryCreator(target, plugins, std::move(comparator)) {}

std::string UpdatesCreator::dayOf(Event* event) const {
  return "New on " + Tools::prettyDate(event->getModifiedTime());
}

std::string UpdatesCreator::timeOf(Event* event) const {
  return Tools::prettyDateAndTime(event->getEventTime());
}

}  // namespace oxmere
