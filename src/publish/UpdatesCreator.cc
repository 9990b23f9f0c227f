#include "publish/UpdatesCreator.h"

#include "records/Event.h"
#include "exceptions/AssassinSQLException.h"

namespace oxmere {

namespace {
// A time that can't be read sorts as 0 rather than ending the run.
int64_t modifiedTimeOf(Event* e) {
  try {
    return e->getModifiedTime();
  } catch (const AssassinSQLException&) {
    return 0;
  }
}
}  // namespace

int UpdatesCreator::UpdateComparator::compare(Event* a, Event* b) {
  int64_t ta = modifiedTimeOf(a), tb = modifiedTimeOf(b);
  return ta > tb ? -1 : ta < tb ? 1 : 0;
}

UpdatesCreator::UpdatesCreator(const std::string& target, const PluginMap* plugins)
    : UpdatesCreator(target, plugins, std::make_unique<UpdateComparator>()) {}

UpdatesCreator::UpdatesCreator(const std::string& target, const PluginMap* plugins,
                               std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)),
      base(target.size() >= 4 ? target.substr(0, target.size() - 4) : "") {}

void UpdatesCreator::generate() { writeSummary(true, base); }

}  // namespace oxmere
