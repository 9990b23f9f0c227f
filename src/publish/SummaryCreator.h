// Base of the two summary pages, updates and headlines: every visible event in
// the page's order under day lines, each with its time, headline and a reference
// to its news page and to the web program's edit-event, then the links. Written
// once as "NewsPage.dtd" XML and rendered twice: public ("xsl-file") and admin
// ("admin-xsl-file", to the "-admin.html" file). A summary's link name stays empty.
// It keeps of an event only the headline, shared with the other pages, and the
// news page to link to.
#pragma once

#include <memory>
#include <string>

#include "publish/PageCreator.h"

namespace oxmere {

class SummaryCreator : public PageCreator {
 public:
  void addFilled(const FilledEvent& filled) override;
  void generate() override;

 protected:
  SummaryCreator(const std::string& target, const PluginMap* plugins,
                 std::unique_ptr<EventComparator> comparator);

 private:
  // What tells the two summaries apart.
  virtual std::string pageTitle() const = 0;
  void writeHead() override;
  void writeEntry(const Entry& entry) override;
  virtual std::string timeOf(Event* event) const = 0;
  // The other summary page: the setting that names it and the link's label.
  virtual std::string otherSummarySetting() const = 0;
  virtual std::string otherSummaryLabel() const = 0;
};

}  // namespace oxmere
