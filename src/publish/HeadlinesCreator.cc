#include "publish/HeadlinesCreator.h"

#include "records/Event.h"

namespace oxmere {

HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins)
    : HeadlinesCreator(target, plugins, std::make_unique<HeadlineComparator>()) {}

HeadlinesCreator::HeadlinesCreator(const std::string& target, const PluginMap* plugins,
                                   std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)),
      base(target.size() >= 4 ? target.substr(0, target.size() - 4) : "") {}

void HeadlinesCreator::generate() { writeSummary(false, base); }

}  // namespace oxmere
