#include "publish/NewsPage.h"

#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Report.h"
#include "base/Tools.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

std::string setting(const std::string& key) {
  return Config::getVanillaSetting(key);
}

}  // namespace

NewsPage::NewsPage(const std::string& target, const PluginMap* plugins)
    : NewsPage(target, plugins, std::make_unique<NewsComparator>()) {}

NewsPage::NewsPage(const std::string& target, const PluginMap* plugins,
                   std::unique_ptr<EventComparator> comparator)
    : PageCreator(target, plugins, std::move(comparator)) {
  base = target.size() >= 4 ? target.substr(0, target.size() - 4) : "";
  std::string npn = setting("news-page-name");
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
  out.line("  <title>Week " + std::to_string(num) + " News</title>");
  out.line("  <events>");
  std::string lastDay;
  for (Event* event : events) {
    int64_t time = event->getEventTime();
    std::string day = Tools::prettyDate(time);
    if (day != lastDay) out.line("    <day>" + day + "</day>");
    lastDay = day;
    out.line("    <event>");
    PlaceholderMap map;
    out.line("      <headline>" + fillHeadline(event, map) + "</headline>");
    out.line("      <anchor>e" + std::to_string(publicNumber(event)) + "</anchor>");
    out.line("      <time>" + Tools::prettyTime(time) + "</time>");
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
      out.line("        <report colour=\"" + colour + "\">");
      if (author) out.line("          <pseudonym>" + Tools::replace("[p0]", map) + "</pseudonym>");
      out.line("          <text>" + Tools::replace(report->getText(), map) + "</text>");
      out.line("        </report>");
    }
    out.line("      </reports>");
    out.line("    </event>");
  }
  out.line("  </events>");
  out.line("  <links>");
  for (PageCreator* page : allNewsPages) {
    if (page == this) continue;
    auto* news = dynamic_cast<NewsPage*>(page);
    out.line("   <a href=\"" + page->getLinkName() + "\">" + (news ? news->getTitle() : "") +
             "</a>");
  }
  out.line("    <a href=\"" + setting("updates-page-name") + ".html\">Updates</a>");
  out.line("    <a href=\"" + setting("headlines-page-name") + ".html\">Headlines</a>");
  writeListPageLinks();
  out.line("  </links>");
  out.line("</webpage>");
  finishAndRender({{base + ".html", "xsl-file"}});
}

}  // namespace oxmere
