/*
 * Builds the headlines page: a PageCreator whose events are ordered by event time alone, written
 * by generate as a summary under the base path. An event whose time can't be read sorts as 0
 * rather than stopping the page.
 */
#include "HeadlinesCreator.h"

#include "Event.h"
#include "exceptions/AssassinSQLException.h"

namespace oxmere {

namespace {
// A time that can't be read sorts as 0 rather than ending the run.
int64_t eventTimeOf(Event* e) {
  try {
    return e->getEventTime();
  } catch (const AssassinSQLException&) {
    return 0;
  }
}
}  // namespace

int HeadlinesCreator::HeadlineComparator::compare(Event* a, Event* b) {
  int64_t ta = eventTimeOf(a), tb = eventTimeOf(b);
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins)
    : HeadlinesCreator(target, plugins, std::make_unique<HeadlineComparator>()) {}

// Base is target without its last four characters, so "out/h.xml" gives "out/h"; a target shorter
// than four characters gives an empty base.
HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins,
                                   std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)),
      base(target.size() >= 4 ? target.substr(0, target.size() - 4) : "") {}

void HeadlinesCreator::generate() { writeSummary(false, base); }

}  // namespace oxmere
