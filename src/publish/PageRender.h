// Puts a written page and its renderings in place together: every rendering is
// made from the XML's temporary file into a temporary file beside its HTML page,
// and nothing is renamed unless all of them succeeded. Readers therefore never
// see a new XML page with an old or half-written HTML page.
//
// While a RenderBatch is open, renderings run side by side, up to
// RenderBatch::jobs() at once, while the caller writes its next pages; the batch's
// finish() puts the pages in place only when every rendering of the batch
// succeeded. The caller keeps each PageFile it hands over alive until then.
#pragma once

#include <memory>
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
// rendering that fails throws IOException naming the page and giving xsltproc's
// first error line; then nothing is replaced and the temporary files are removed.
// Inside an open RenderBatch the renderings are started and the batch commits (or
// throws) at its finish().
void renderAndCommit(PageFile& xml, const RenderList& runs,
                     DocumentType doctype = DocumentType::kSkip);

class RenderBatch {
 public:
  // Opens the batch; one opened while another is open joins the outer one, whose
  // finish() then does the work.
  RenderBatch();
  // Without finish(): waits for what runs and removes every temporary file.
  ~RenderBatch();
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

  // Waits for every rendering. When all succeeded, each page is put in place with
  // its renderings, in the order the pages came; otherwise none is, and the first
  // failure (in that order) is thrown as IOException.
  void finish();

  // How many renderings run at once: the processor cores, as far as the available
  // memory holds one large rendering each; the environment variable
  // VANTREL_RENDER_JOBS or the setting "render-jobs" may lower it. At least 1.
  static int jobs();

  struct Work;  // the queue and its workers

 private:
  std::unique_ptr<Work> work;  // none when this batch joined an outer one
};

}  // namespace oxmere
