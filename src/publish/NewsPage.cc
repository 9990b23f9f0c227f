#include "publish/NewsPage.h"

#include "base/Tools.h"
#include "publish/Markup.h"
#include "publish/PageLinks.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Report.h"
#include "xml/Config.h"

namespace oxmere {

NewsPage::NewsPage(const std::string& target, const PluginMap* plugins)
    : NewsPage(target, plugins, std::make_unique<NewsComparator>()) {}

NewsPage::NewsPage(const std::string& target, const PluginMap* plugins,
                   std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)) {
  std::string npn = Config::getVanillaSetting("news-page-name");
  size_t slash = target.rfind('/');
  std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
  if (file.compare(0, npn.size(), npn) == 0 && file.size() >= npn.size() + 2) {
    char d1 = file[npn.size()], d2 = file[npn.size() + 1];
    if (d1 >= '0' && d1 <= '9' && d2 >= '0' && d2 <= '9') num = (d1 - '0') * 10 + (d2 - '0');
  }
  title = std::string("News ") + (num < 10 ? "0" : "") + std::to_string(num);
}

void NewsPage::generate() {
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  out.line("<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >");
  out.line("<webpage>");
  out.element("  ", "title", "Week " + std::to_string(num) + " News");
  out.line("  <events>");
  std::string lastDay;
  for (Event* event : events) {
    int64_t time = event->getEventTime();
    std::string day = Tools::prettyDate(time);
    if (day != lastDay) out.element("    ", "day", day);
    lastDay = day;
    out.line("    <event>");
    PlaceholderMap map;
    // The headline is the umpire's markup when well-formed; the placeholder
    // values are escaped.
    out.line("      <headline>" + fillHeadline(event, map) + "</headline>");
    out.element("      ", "anchor", "e" + std::to_string(publicNumber(event)));
    out.element("      ", "time", Tools::prettyTime(time));
    out.line("      <reports>");
    for (Report* report : event->getReports()) {
      Assassin* author = report->getAssassin();
      // Looked up before the author's own placeholders are worked out, so an
      // author who took no part shows as a non-participant.
      std::string colour = "nonparticipant";
      auto colours = colourMaps.find(event);
      if (author && colours != colourMaps.end()) {
        auto c = colours->second.find(author);
        if (c != colours->second.end()) colour = c->second;
      }
      if (author) updatePseudonymMap(map, 0, author, report->getPseudonym(), event);
      // A colour class is a colour filter's name from the settings, as it stands.
      out.line("        <report colour=\"" + colour + "\">");
      // The pseudonym placeholder is escaped already; the report is its writer's
      // markup (when well-formed) with the placeholders filled in.
      if (author) out.line("          <pseudonym>" + Tools::replace("[p0]", map) + "</pseudonym>");
      out.line("          <text>" + Tools::replace(markupOrText(report->getText()), map) +
               "</text>");
      out.line("        </report>");
    }
    out.line("      </reports>");
    out.line("    </event>");
  }
  out.line("  </events>");
  out.line("  <links>");
  writeNewsPageLinks(out, allNewsPages, this);
  out.line("    <a href=\"" + Config::getVanillaSetting("updates-page-name") +
           ".html\">Updates</a>");
  out.line("    <a href=\"" + Config::getVanillaSetting("headlines-page-name") +
           ".html\">Headlines</a>");
  writeListPageLinks(out);
  out.line("  </links>");
  out.line("</webpage>");
  finishAndRender({{targetBase() + ".html", "xsl-file"}});
}

}  // namespace oxmere
