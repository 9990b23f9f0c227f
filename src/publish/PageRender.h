// Puts a written page and its renderings in place together: every rendering is
// made from the XML's temporary file into a temporary file beside its HTML page,
// and nothing is renamed unless all of them succeeded. Readers therefore never
// see a new XML page with an old or half-written HTML page.
//
// While a RenderBatch is open, renderings run side by side while the caller writes
// its next pages: up to RenderBatch::jobs() at once, and a rendering starts beside
// others only when the memory available at that moment, less a margin, holds its
// estimate and those of the renderings running. The batch's
// finish() puts the pages in place only when every rendering of the batch
// succeeded. The caller keeps each PageFile it hands over alive until then.
//
// A NewPageSet goes further for the generate-pages commands: every page of the run
// is written into a new folder beside the pages folder, which replaces it whole
// only once every page is rendered (base/StagedFolder.h).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/PageFile.h"
#include "base/StagedFolder.h"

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
  // What the machine has available, in bytes, asked each time a rendering is to
  // start beside others; a negative answer means it cannot tell (no memory limit).
  using Available = std::function<long long()>;
  // Left free of renderings' estimates: what the rest of the machine, and this
  // program, may still take while they run.
  static constexpr long long kMemoryMargin = 512LL << 20;

  // Opens the batch with jobs() and the machine's available memory (MemAvailable),
  // read before each rendering starts, so that what the program itself took after
  // the batch opened is counted. One opened while another is open joins the outer
  // one, whose finish() then does the work.
  RenderBatch();
  // The same with a fixed memory for the renderings (0 or less: no memory limit).
  RenderBatch(int jobs, long long memoryBytes);
  // The same with the memory available asked of `available`, less kMemoryMargin.
  RenderBatch(int jobs, Available available);
  // Without finish(): waits for what runs and removes every temporary file. A
  // joined batch left by an exception gives the outer batch up the same way, before
  // its caller removes the pages that renderings queued there would read.
  ~RenderBatch();
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

  // Waits for every rendering. When all succeeded, each page is put in place with
  // its renderings, in the order the pages came; otherwise none is, and the first
  // failure (in that order) is thrown as IOException.
  void finish();

  // How many renderings may run at once: the processor cores, lowered by the
  // environment variable VANTREL_RENDER_JOBS or the setting "render-jobs". At least 1.
  static int jobs();
  // The memory xsltproc is expected to hold while it renders an XML page of
  // `xmlBytes` bytes (measured: up to 25 times the page, plus its own 6 MB).
  static long long renderingEstimate(long long xmlBytes);
  // The most renderings this batch has had running at once (0 for a joined batch).
  int mostAtOnce() const;

  struct Work;  // the queue and its workers

 private:
  std::unique_ptr<Work> work;  // none when this batch joined an outer one
  // Exceptions under way when the batch opened: one more at its end means its
  // caller is failing, and with it every page of the outer batch.
  int failuresBefore = std::uncaught_exceptions();
};

// The pages of one generate-pages run, put in place as one set: the news, updates,
// headlines and list pages, with their XML, are written under prefix() into a new
// folder beside the folder of "path-to-pages", rendered in one RenderBatch, and
// finish() replaces the folder with it in one rename. Files of the folder that the
// run does not write are kept. Whatever fails or kills the run before that leaves
// the folder as it was. A second run for the same folder waits for the first.
//
// A folder that cannot be switched so gets its pages in place one by one, as a
// lone RenderBatch puts them: quietly when the pages lie among the game's own
// files (the working folder), else with a line on standard error saying why (a
// mount point, a parent folder that cannot be written).
class NewPageSet {
 public:
  // Reads "path-to-pages". `waiting` is called when another run holds the folder,
  // before this one waits for it.
  explicit NewPageSet(const std::function<void()>& waiting = {});
  // Without finish(): waits for the renderings and drops the new folder.
  ~NewPageSet();
  NewPageSet(const NewPageSet&) = delete;
  NewPageSet& operator=(const NewPageSet&) = delete;

  // "path-to-pages" with the new folder in place of its folder: every page of the
  // run is written under this prefix.
  const std::string& prefix() const { return pagePrefix; }
  // The open set's prefix(), or "path-to-pages" itself when no set is open.
  static std::string pathToPages();

  // Waits for every rendering and, when all succeeded, switches the new folder in.
  // A failure is IOException naming the pages by their places in the folder.
  void finish();

  // What the pages folder holds after a run failed, as a sentence for the run's
  // error: the old set, unless `set`'s finish() had begun to put pages in place one
  // by one. `set` is nullptr for a set that could not be opened.
  static std::string afterFailure(const NewPageSet* set);

 private:
  std::string shown(const std::string& message) const;

  std::string setting;     // "path-to-pages" as configured
  std::string pagePrefix;  // where this run's pages go
  // Declared before `renders`, so that the renderings writing into the new folder
  // have ended before it is dropped. None: the pages go in place one by one.
  std::unique_ptr<StagedFolder> folder;
  RenderBatch renders;
  bool finishing = false;  // finish() has begun
};

}  // namespace oxmere
