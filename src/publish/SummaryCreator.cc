#include "publish/SummaryCreator.h"

#include <cstdint>

#include "base/Tools.h"
#include "publish/PageLinks.h"
#include "records/Event.h"
#include "xml/Config.h"

namespace oxmere {

SummaryCreator::SummaryCreator(const std::string& target, const PluginMap* plugins,
                               std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)) {}

void SummaryCreator::generate() {
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  out.line("<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >");
  out.line("<webpage>");
  out.element("  ", "title", pageTitle());
  out.line("  <events>");
  std::string cgiurl = Config::getVanillaSetting("cgiurl");
  std::string lastDay;
  for (Event* event : events) {
    std::string day = dayOf(event);
    if (day != lastDay) out.element("    ", "day", day);
    lastDay = day;
    out.line("    <event-summary>");
    out.element("      ", "time", timeOf(event));
    auto ref = references.find(event);
    std::string newspage = ref != references.end() && ref->second ? ref->second->getLinkName() : "";
    // The address and the page name are settings, written as they stand.
    out.line("      <reference cgipage='" + cgiurl + "?edit-event' page='" + newspage +
             "' event='" + std::to_string(publicNumber(event)) + "'/>");
    PlaceholderMap map;
    // The headline is the umpire's markup; only the placeholder values are escaped.
    out.line("      <headline>" + fillHeadline(event, map) + "</headline>");
    out.line("    </event-summary>");
  }
  out.line("  </events>");
  out.line("  <links>");
  writeNewsPageLinks(out, allNewsPages);
  writePageLink(out, "    ", Config::getVanillaSetting(otherSummarySetting()) + ".html",
                otherSummaryLabel());
  writeListPageLinks(out);
  out.line("  </links>");
  out.line("</webpage>");
  finishAndRender(
      {{targetBase() + ".html", "xsl-file"}, {targetBase() + "-admin.html", "admin-xsl-file"}});
}

}  // namespace oxmere
