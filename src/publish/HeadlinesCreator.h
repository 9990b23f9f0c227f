// The headlines page: every visible event's headline by event time, grouped by day, each linking to
// its news page and to the web program's edit-event. Written once as XML and rendered twice: public
// ("xsl-file") and admin
// ("admin-xsl-file", to the "-admin.html" file). Its link name stays empty.
#pragma once

#include <memory>
#include <string>

#include "publish/PageCreator.h"

namespace oxmere {

class HeadlinesCreator : public PageCreator {
 public:
  // Event time, ascending.
  class HeadlineComparator : public EventTimeComparator {};

  HeadlinesCreator(const std::string& target, const PluginMap* plugins);
  HeadlinesCreator(const std::string& target, const PluginMap* plugins,
                   std::unique_ptr<EventComparator> comparator);

  void generate() override;

 private:
  std::string base;  // target without ".xml"
};

}  // namespace oxmere
