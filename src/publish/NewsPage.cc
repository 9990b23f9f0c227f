#include "publish/NewsPage.h"

#include "base/Tools.h"
#include "publish/Markup.h"
#include "publish/PageLinks.h"
#include "publish/Placeholders.h"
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

void NewsPage::writeHead() {
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  out.line("<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >");
  out.line("<webpage>");
  out.element("  ", "title", "Week " + std::to_string(num) + " News");
  out.line("  <events>");
}

std::string NewsPage::dayOf(Event* event) const { return Tools::prettyDate(event->getEventTime()); }

void NewsPage::addFilled(const FilledEvent& filled) {
  Event* event = filled.event;
  if (event != current) {
    switchTo(event, filled.snapshot);
    currentColours = filled.colours;
  }
  PlaceholderMap map = filled.placeholders;
  auto element = [](const std::string& indent, const std::string& name,
                    const std::string& content) {
    return indent + "<" + name + ">" + Tools::escapeXML(content) + "</" + name + ">\n";
  };
  std::string entry = "    <event>\n";
  // The headline is its writer's markup when it is only markup; the placeholder
  // values are escaped.
  entry += "      <headline>" + *filled.headline + "</headline>\n";
  entry += element("      ", "anchor", "e" + std::to_string(publicNumber(event)));
  entry += element("      ", "time", Tools::prettyTime(event->getEventTime()));
  entry += "      <reports>\n";
  for (Report* report : event->getReports()) {
    Assassin* author = report->getAssassin();
    // Looked up before the author's own placeholders are worked out, so an
    // author who took no part shows as a non-participant.
    std::string colour = "nonparticipant";
    if (author) {
      auto c = currentColours.find(author);
      if (c != currentColours.end()) colour = c->second;
      updatePseudonymMap(map, 0, author, report->getPseudonym(), event);
    }
    // A colour class is a colour filter's name from the settings, as it stands.
    entry += "        <report colour=\"" + colour + "\">\n";
    // The pseudonym placeholder is escaped already; the report is its writer's
    // markup (when it is only markup) with the placeholders filled in.
    if (author) entry += "          <pseudonym>" + Tools::replace("[p0]", map) + "</pseudonym>\n";
    entry +=
        "          <text>" + filledMarkup(report->getText(), map, kFilledReportBytes) + "</text>\n";
    entry += "        </report>\n";
  }
  entry += "      </reports>\n";
  entry += "    </event>\n";
  queue({event, filled.page, std::make_shared<const std::string>(std::move(entry))});
}

void NewsPage::writeEntry(const Entry& entry) { out.raw(*entry.text); }

void NewsPage::generate() {
  writeQueued();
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
