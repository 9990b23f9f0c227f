// The links that end every page: the news pages, the summary pages and the list
// pages. Link names and titles come from the settings and are written as they
// stand, as they always have been, so a page name must hold no markup characters.
#pragma once

#include <string>

#include "base/PageFile.h"
#include "publish/PageCreator.h"

namespace oxmere {

// One line: `indent`, then <a href="`href`">`label`</a>.
void writePageLink(PageFile& out, const std::string& indent, const std::string& href,
                   const std::string& label);
// A line per page of `pages`, in their order, with its link name and title;
// `except` (the page being written) is left out.
void writeNewsPageLinks(PageFile& out, const PageSet& pages, const PageCreator* except = nullptr);
// A line per "template-page-name-" i setting, i = 1, 2, ... while it exists.
void writeListPageLinks(PageFile& out);

}  // namespace oxmere
