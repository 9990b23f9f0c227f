// The updates page: every visible event by when it was last changed, newest first, under "New on"
// day lines, each linking to its news page and to the web program's edit-event. Written once as XML
// and rendered twice: public ("xsl-file") and admin
// ("admin-xsl-file", to the "-admin.html" file). Its link name stays empty.
#pragma once

#include <memory>
#include <string>

#include "publish/PageCreator.h"

namespace oxmere {

class UpdatesCreator : public PageCreator {
 public:
  // Last-modified time, newest first.
  class UpdateComparator : public EventComparator {
   public:
    int compare(Event* a, Event* b) override;
  };

  UpdatesCreator(const std::string& target, const PluginMap* plugins);
  UpdatesCreator(const std::string& target, const PluginMap* plugins,
                 std::unique_ptr<EventComparator> comparator);

  void generate() override;

 private:
  std::string base;  // target without ".xml"
};

}  // namespace oxmere
