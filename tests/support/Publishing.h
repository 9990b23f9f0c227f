// The publishing settings the page tests share: the demo's two style sheets, its
// players template as list pages, and the two colour classes "dead" and "alive"
// (three variants each). A fixture names only what its game differs in, through
// PublishingGame<Base>::publishing().
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The two colour classes of the page games: "dead" and "alive" by the vanilla "live".
inline const char* const kColourFilters =
    "<colourfilter name=\"dead\"><filter plugin=\"vanilla\" property=\"live\" "
    "condition=\"false\"/></colourfilter>\n"
    "<colourfilter name=\"alive\"><filter plugin=\"vanilla\" property=\"live\" "
    "condition=\"true\"/></colourfilter>\n";

struct Publishing {
  // "path-to-pages" is the folder "pages/" in the game's folder, the one the web
  // server serves; when false, the configuration's own (the game's folder).
  bool pagesFolder = true;
  // "news-date-1", "news-date-2", ... in this order.
  std::vector<std::string> newsDates;
  // "template-N" (the demo's players template) and "template-page-name-N".
  std::map<int, std::string> listPages = {{1, "players"}};
  // The colour classes of kColourFilters with their variant counts.
  bool colours = true;
};

// The vanilla properties of `settings` for a game in `gameDir`.
inline std::map<std::string, std::string> publishingProperties(const std::string& gameDir,
                                                               const Publishing& settings) {
  const std::string demo = std::string(VANTREL_SOURCE_DIR) + "/demo/";
  std::map<std::string, std::string> p = {{"xsl-file", demo + "style/page.xsl"},
                                          {"admin-xsl-file", demo + "style/admin.xsl"}};
  if (settings.pagesFolder) p["path-to-pages"] = gameDir + "/pages/";
  for (size_t i = 0; i < settings.newsDates.size(); i++)
    p["news-date-" + std::to_string(i + 1)] = settings.newsDates[i];
  for (const auto& [n, name] : settings.listPages) {
    p["template-" + std::to_string(n)] = demo + "templates/players.xml";
    p["template-page-name-" + std::to_string(n)] = name;
  }
  if (settings.colours) {
    p["colourcount-alive"] = "3";
    p["colourcount-dead"] = "3";
  }
  return p;
}

// A game fixture (GameTest or one built on it) configured by publishing().
template <class Base>
class PublishingGame : public Base {
 protected:
  virtual Publishing publishing() = 0;

  std::map<std::string, std::string> vanillaProperties() override {
    return publishingProperties(this->gameDir, publishing());
  }
  std::string extraConfigXml() override { return publishing().colours ? kColourFilters : ""; }
};

}  // namespace testsupport
