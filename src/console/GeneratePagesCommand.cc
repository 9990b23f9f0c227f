/*
 * Runs the news build at the acting time, then makes one list page per numbered "template-"
 * setting. For each page the parser writes its XML, and xsltproc renders that XML to HTML with the
 * "xsl-file" stylesheet.
 */
#include "console/GeneratePagesCommand.h"

#include "state/StateBuilder.h"
#include "base/Tools.h"
#include "xml/Config.h"
#include "publish/WebPageParser.h"

namespace oxmere {

void GeneratePagesCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  generatePages(plugins, params);
}

void GeneratePagesCommand::generatePages(const PluginMap& plugins, const ParamMap&) {
  StateBuilder builder(&plugins);
  StateMap states = builder.doNews(Tools::getNowTime());
  std::string path = Config::getConfig("vanilla", "path-to-pages").value_or("");
  std::string xsl = Config::getConfig("vanilla", "xsl-file").value_or("");
  // Counting stops at the first missing number: with template-1, template-2 and template-4 set,
  // only two pages are made.
  for (int n = 1;; ++n) {
    auto templ = Config::getConfig("vanilla", "template-" + std::to_string(n));
    if (!templ) break;
    std::string name =
        Config::getConfig("vanilla", "template-page-name-" + std::to_string(n)).value_or("");
    std::string base = path + name;
    WebPageParser(*templ, states, plugins, base + ".xml", builder.getPages()).generate();
    Tools::exec({"/usr/bin/xsltproc", "--novalid", "-o", base + ".html", xsl, base + ".xml"});
  }
}

}  // namespace oxmere
