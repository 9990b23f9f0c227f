/*
 * Holds what the updates and headlines pages share. Events are queued as they are filled, then
 * generate writes the queued entries, closes the events element, adds the links and renders the
 * XML. Each line of an entry keeps a fixed indent, which renderCulprit's line split depends on.
 */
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

void SummaryCreator::addFilled(const FilledEvent& filled) {
  // Nothing is written here. The entry keeps the event, its news page and the headline text shared
  // with the other pages.
  queue({filled.event, filled.page, filled.headline});
}

void SummaryCreator::writeHead() {
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  out.line("<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >");
  out.line("<webpage>");
  out.element("  ", "title", pageTitle());
  out.line("  <events>");
}

// renderCulprit finds an entry by this exact "    <event-summary>" line and reads the event number
// from the trailing event='N' of the six-space reference line. Their indent and attribute order
// must stay as they are.
void SummaryCreator::writeEntry(const Entry& entry) {
  out.line("    <event-summary>");
  out.element("      ", "time", timeOf(entry.event));
  // An event with no news page gets an empty page attribute.
  std::string newspage = entry.page ? entry.page->getLinkName() : "";
  // The address and the page name are settings, written as they stand.
  out.line("      <reference cgipage='" + Config::getVanillaSetting("cgiurl") +
           "?edit-event' page='" + newspage + "' event='" +
           std::to_string(publicNumber(entry.event)) + "'/>");
  // The headline as filledMarkup made it: its writer's markup or escaped text.
  out.line("      <headline>" + *entry.text + "</headline>");
  out.line("    </event-summary>");
}

void SummaryCreator::generate() {
  writeQueued();
  out.line("  </events>");
  out.line("  <links>");
  writeNewsPageLinks(out, allNewsPages);
  // The other summary page is linked by its name setting plus ".html".
  writePageLink(out, "    ", Config::getVanillaSetting(otherSummarySetting()) + ".html",
                otherSummaryLabel());
  writeListPageLinks(out);
  out.line("  </links>");
  out.line("</webpage>");
  finishAndRender(
      {{targetBase() + ".html", "xsl-file"}, {targetBase() + "-admin.html", "admin-xsl-file"}});
}

}  // namespace oxmere
