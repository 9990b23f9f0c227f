#include "publish/PageRender.h"

#include <memory>

#include "base/Tools.h"
#include "exceptions/IOException.h"

namespace oxmere {

void renderAndCommit(PageFile& xml, const RenderList& runs, DocumentType doctype) {
  const std::string source = xml.finish();
  std::vector<std::unique_ptr<PageFile>> pages;
  for (const auto& [html, sheet] : runs) {
    auto page = std::make_unique<PageFile>(html);
    const std::string temp = page->finish();
    std::vector<std::string> argv = {"/usr/bin/xsltproc", "--novalid", "-o", temp, sheet, source};
    if (doctype == DocumentType::kLoad) argv.erase(argv.begin() + 1);
    if (!Tools::exec(argv)) {
      xml.abandon();
      throw IOException("cannot render " + html + " from " + xml.path());
    }
    pages.push_back(std::move(page));
  }
  xml.commit();
  for (const auto& page : pages) page->commit();
}

}  // namespace oxmere
