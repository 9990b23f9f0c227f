// Puts a written page and its renderings in place together: every rendering is
// made from the XML's temporary file into a temporary file beside its HTML page,
// and nothing is renamed unless all of them succeeded. Readers therefore never
// see a new XML page with an old or half-written HTML page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/PageFile.h"

namespace oxmere {

// (HTML page, style sheet) pairs, each rendered by "/usr/bin/xsltproc".
using RenderList = std::vector<std::pair<std::string, std::string>>;

// Whether xsltproc reads the page's document type before rendering. The web
// program's list pages are rendered with it read; every other page skips it.
enum class DocumentType { kSkip, kLoad };

// Renders `xml` with each pair and commits the XML and every HTML page. A
// rendering that fails throws IOException naming the page; then nothing is
// replaced and the temporary files are removed.
void renderAndCommit(PageFile& xml, const RenderList& runs,
                     DocumentType doctype = DocumentType::kSkip);

}  // namespace oxmere
