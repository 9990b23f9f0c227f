#include "publish/PageLinks.h"

#include "xml/Config.h"

namespace oxmere {

void writePageLink(PageFile& out, const std::string& indent, const std::string& href,
                   const std::string& label) {
  out.line(indent + "<a href=\"" + href + "\">" + label + "</a>");
}

void writeNewsPageLinks(PageFile& out, const PageSet& pages, const PageCreator* except) {
  // Three blanks in, one fewer than the other links: the style sheets never cared.
  for (const PageCreator* page : pages) {
    if (page != except) writePageLink(out, "   ", page->getLinkName(), page->getTitle());
  }
}

void writeListPageLinks(PageFile& out) {
  for (int i = 1;; ++i) {
    auto name = Config::getConfig("vanilla", "template-page-name-" + std::to_string(i));
    if (!name) break;
    writePageLink(out, "    ", *name + ".html", *name);
  }
}

}  // namespace oxmere
