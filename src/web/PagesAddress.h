// Where players read the game's pages: the web server serves the folder "pages"
// beside the program (its working folder), read-only, under the program's own
// address. The generate-pages page links there, never to a file path.
#pragma once

#include <optional>
#include <string>

namespace oxmere::web {

// The address of the page `page` (a page's link name) when `pathToPages` (the
// "path-to-pages" setting) names the served folder; `cgiurl` is the program's
// address ("/ketterby/umpire.cgi"), whose folder the pages' address sits under.
// nullopt when the pages are written where the server does not serve them.
std::optional<std::string> servedPageAddress(const std::string& pathToPages,
                                             const std::string& cgiurl, const std::string& page);

}  // namespace oxmere::web
