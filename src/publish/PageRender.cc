#include "publish/PageRender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Files.h"
#include "base/PagesFolder.h"
#include "base/ProgramRun.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"
#include "publish/RenderCulprit.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// What xsltproc holds while it renders a page, measured with bench/renderpeak.sh on
// the pages of games of 1,000 and 10,000 players: about 6 MB of its own, and 19.4 to
// 24.9 times the XML (a 25.5 MB updates page took 578 MB with the umpire's sheet).
// Rounded up, so that an estimate is rarely below what a rendering takes.
constexpr long long kRenderBaseBytes = 8LL << 20;
constexpr long long kRenderFactor = 25;

const char* const kJobsVariable = "VANTREL_RENDER_JOBS";

struct Rendering {
  std::vector<std::string> argv;
  std::string html;        // the page it makes, for the message
  long long estimate = 0;  // the memory it is expected to hold
  // Set by the worker that ran it.
  bool ok = false;
  std::string reason;  // why it failed: xsltproc's first error line
};

struct Page {
  PageFile* xml;  // the caller's, alive until finish()
  std::vector<std::unique_ptr<PageFile>> htmls;
  std::vector<Rendering*> renderings;
};

// The reason a person can act on: xsltproc says "warning: failed to load external
// entity" before "cannot parse ...", so the first line that is not a warning wins.
std::string firstErrorLine(const std::string& errors) {
  std::optional<std::string> first;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line.rfind("warning:", 0) != 0) return line;
    if (!first) first = line;
  }
  return first.value_or("");
}

long long availableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  long long kb = 0;
  std::string unit;
  while (info >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
  return -1;
}

std::mutex errorOutput;  // whole runs of lines, so two programs' messages don't mix

}  // namespace

struct RenderBatch::Work {
  // `budget`: what the renderings may hold together now; negative: no limit.
  Work(int limit, std::function<long long()> budget) : limit(limit), budget(std::move(budget)) {}
  ~Work() { stop(); }

  void add(PageFile& xml, const RenderList& runs, DocumentType doctype) {
    const std::string source = xml.finish();
    struct stat st {};
    const long long estimate = renderingEstimate(
        ::stat(source.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0);
    Page page{&xml, {}, {}};
    for (const auto& [html, sheet] : runs) {
      auto target = std::make_unique<PageFile>(html);
      std::vector<std::string> argv = {"/usr/bin/xsltproc", "--novalid", "-o",
                                       target->finish(),    sheet,       source};
      if (doctype == DocumentType::kLoad) argv.erase(argv.begin() + 1);
      page.htmls.push_back(std::move(target));
      std::lock_guard<std::mutex> lock(mutex);
      renderings.push_back({std::move(argv), html, estimate, false, ""});
      page.renderings.push_back(&renderings.back());
      if (workers.size() < static_cast<size_t>(limit)) workers.emplace_back([this] { serve(); });
      ready.notify_one();
    }
    pages.push_back(std::move(page));
  }

  // Starts no rendering still queued and keeps quiet about those running, then waits
  // for them: the batch is being given up (its run failed), so its callers are
  // about to remove the pages those renderings would read.
  void abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      next = renderings.size();
      abandoned = true;
    }
    stop();
    // The renderings' files go; the pages' own files are their writers' to remove,
    // and may be gone already, so they are not looked at again.
    pages.clear();
  }

  // Waits for every rendering started or queued.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    ready.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
  }

  // Whether the next rendering may start now: one always may when none runs (a
  // page larger than all the memory gets it alone), others while the estimates of
  // those running and its own fit in the budget as it is now. What the running
  // ones already hold is counted twice, in the budget and in their estimates:
  // rather too few at once than more than the memory holds. The queue keeps its
  // order: a large page is not passed over for ever by small ones behind it.
  bool nextFits() const {
    if (running == 0 || !budget) return true;
    const long long memory = budget();
    return memory < 0 || inUse + renderings[next].estimate <= memory;
  }

  void serve() {
    for (;;) {
      Rendering* r;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return next < renderings.size() ? nextFits() : closing; });
        if (next >= renderings.size()) return;
        r = &renderings[next++];
        ++running;
        inUse += r->estimate;
        mostAtOnce = std::max(mostAtOnce, running);
      }
      std::string errors;
      const ProgramRun run = runProgram(
          r->argv, std::nullopt, [&errors](std::string_view piece) { errors.append(piece); });
      std::string reason;
      if (!run.started) {
        reason = run.errors;
      } else if (run.status != 0) {
        reason = firstErrorLine(errors);
        if (reason.empty())
          reason = r->argv[0] + (run.signal ? " was killed by signal " + std::to_string(run.signal)
                                            : " exited with status " + std::to_string(run.status));
      }
      {
        // The program's own messages go on to ours, as Tools::exec passes them.
        std::lock_guard<std::mutex> lock(errorOutput);
        if (!errors.empty() && errors.back() != '\n') errors += '\n';
        if (!run.succeeded()) errors += "vantrel: " + reason + "\n";
        bool quiet;
        {
          std::lock_guard<std::mutex> queue(mutex);
          quiet = abandoned;
        }
        if (!quiet) writeAll(STDERR_FILENO, errors);  // nothing more to do if stderr is gone
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        r->ok = run.succeeded();
        r->reason = reason;
        --running;
        inUse -= r->estimate;
      }
      ready.notify_all();  // the memory it held may let a waiting rendering start
    }
  }

  const int limit;
  const std::function<long long()> budget;  // none: no memory limit
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Rendering> renderings;  // a deque, so the pages' pointers stay valid
  size_t next = 0;                   // the first rendering no worker has taken
  bool closing = false;
  bool abandoned = false;  // given up: what still ends says nothing
  int running = 0;         // renderings started and not yet ended
  long long inUse = 0;     // their estimates, added up
  int mostAtOnce = 0;
  std::vector<std::thread> workers;
  std::vector<Page> pages;
};

namespace {
RenderBatch::Work* openBatch = nullptr;  // the outermost open batch
}  // namespace

RenderBatch::RenderBatch() : RenderBatch(openBatch ? 1 : jobs(), Available(availableMemory)) {}

RenderBatch::RenderBatch(int jobs, long long memoryBytes) {
  if (openBatch != nullptr) return;
  std::function<long long()> budget;
  if (memoryBytes > 0) budget = [memoryBytes] { return memoryBytes; };
  work = std::make_unique<Work>(std::max(1, jobs), std::move(budget));
  openBatch = work.get();
}

RenderBatch::RenderBatch(int jobs, Available available) {
  if (openBatch != nullptr) return;
  work = std::make_unique<Work>(std::max(1, jobs), [available = std::move(available)] {
    const long long now = available();
    return now < 0 ? -1 : std::max(0LL, now - kMemoryMargin);
  });
  openBatch = work.get();
}

RenderBatch::~RenderBatch() {
  if (!work) {
    if (openBatch && std::uncaught_exceptions() > failuresBefore) openBatch->abandon();
    return;
  }
  if (openBatch == work.get()) openBatch = nullptr;
  // The callers' XML files are theirs to remove; the HTML files go with `work`.
  work->abandon();
}

void RenderBatch::finish() {
  if (!work) return;
  openBatch = nullptr;
  work->stop();
  if (work->abandoned) throw IOException("the pages were given up after a failure");
  std::optional<std::string> failure;
  for (const Page& page : work->pages) {
    for (const Rendering* r : page.renderings) {
      if (!r->ok && !failure) {
        failure = "cannot render " + r->html + " from " + page.xml->path() +
                  (r->reason.empty() ? "" : ": " + r->reason);
        if (const auto culprit = renderCulprit(r->argv)) *failure += "; it fails on " + *culprit;
      }
    }
  }
  std::vector<Page> pages = std::move(work->pages);
  work->pages.clear();
  if (failure) {
    for (Page& page : pages) page.xml->abandon();
    throw IOException(*failure);
  }
  for (Page& page : pages) {
    page.xml->commit();
    for (const auto& html : page.htmls) html->commit();
  }
}

int RenderBatch::mostAtOnce() const {
  if (!work) return 0;
  std::lock_guard<std::mutex> lock(work->mutex);
  return work->mostAtOnce;
}

long long RenderBatch::renderingEstimate(long long xmlBytes) {
  return kRenderBaseBytes + kRenderFactor * std::max(0LL, xmlBytes);
}

int RenderBatch::jobs() {
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  long long k = cores > 0 ? cores : 1;
  const char* variable = std::getenv(kJobsVariable);
  for (const std::optional<std::string>& lower :
       {variable ? std::optional<std::string>(variable) : std::nullopt,
        Config::getConfig("vanilla", "render-jobs")}) {
    if (!lower) continue;
    if (std::optional<int> n = parseWhole<int, NumberRule::kExact>(*lower); n && *n > 0)
      k = std::min<long long>(k, *n);
  }
  return static_cast<int>(std::max(1LL, k));
}

void renderAndCommit(PageFile& xml, const RenderList& runs, DocumentType doctype) {
  RenderBatch batch;  // joins the open batch, if there is one
  openBatch->add(xml, runs, doctype);
  batch.finish();
}

namespace {

NewPageSet* openSet = nullptr;

bool endsWith(const std::string& name, const std::string& end) {
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// The game's own folder: the one its configuration lies in.
std::string gameFolder() { return folderOf(Config::getFileName()); }

}  // namespace

NewPageSet::NewPageSet(const std::function<void()>& waiting)
    : setting(Config::getVanillaSetting("path-to-pages")) {
  // The setting is a prefix joined to the pages' names as plain text: a folder,
  // and possibly the start of every name after its last "/".
  const size_t cut = setting.rfind('/');
  const std::string folderPart = cut == std::string::npos ? "." : setting.substr(0, cut + 1);
  const std::string namePart = cut == std::string::npos ? setting : setting.substr(cut + 1);
  // Refused before anything is made beside the folder: another game's pages stay
  // untouched, leftovers and lock included.
  const std::string game = gameFolder();
  PagesFolder::Standing standing =
      PagesFolder::check(folderPart, game, PagesFolder::Unmarked::kAdoptInGameFolder);
  if (StagedFolder::holdsWorkingFolder(folderPart)) {
    // Pages written among the game's own files (config.xml, the program) are
    // not a folder of their own to replace: they go in one by one, as always.
    pagePrefix = setting;
  } else if (std::optional<std::string> why = StagedFolder::cannotSwitch(folderPart)) {
    std::lock_guard<std::mutex> lock(errorOutput);
    std::fprintf(stderr,
                 "vantrel: the pages in %s are put in place one by one, not as one set: %s\n",
                 folderPart.c_str(), why->c_str());
    pagePrefix = setting;
  } else {
    folder = std::make_unique<StagedFolder>(folderPart, waiting);
    // Again under the folder's lock, which every game's run for the folder takes:
    // another game may have claimed it while this run waited. The mark goes into
    // the new folder, so the folder gets it with the pages, whoever may write there.
    standing = PagesFolder::check(folderPart, game, PagesFolder::Unmarked::kAdoptInGameFolder);
    if (standing == PagesFolder::Standing::kToMark) PagesFolder::mark(folder->path(), game);
    // What the pages read while they are rendered (a document type, say) must be
    // there already; old pages are not copied only to be replaced.
    folder->carryOver(
        [](const std::string& name) { return endsWith(name, ".html") || endsWith(name, ".xml"); });
    pagePrefix = folder->path() + "/" + namePart;
  }
  if (!folder && standing == PagesFolder::Standing::kToMark) PagesFolder::mark(folderPart, game);
  openSet = this;
}

NewPageSet::~NewPageSet() {
  if (openSet == this) openSet = nullptr;
}

std::string NewPageSet::pathToPages() {
  return openSet ? openSet->pagePrefix : Config::getVanillaSetting("path-to-pages");
}

std::string NewPageSet::shown(const std::string& message) const {
  if (!folder) return message;
  const std::string from = folder->path() + "/";
  const size_t cut = setting.rfind('/');
  const std::string to = cut == std::string::npos ? "" : setting.substr(0, cut + 1);
  std::string text = message;
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

void NewPageSet::finish() {
  finishing = true;
  try {
    renders.finish();
  } catch (const IOException& e) {
    throw IOException(shown(e.getMessage().value_or("")));
  }
  if (folder) folder->commit();
  if (openSet == this) openSet = nullptr;
}

std::string NewPageSet::afterFailure(const NewPageSet* set) {
  // A set switches in by one rename, the last step that can fail; pages put in
  // place one by one are renamed at the end too, but each on its own.
  if (set && set->finishing && !set->folder)
    return "Pages of this run may have replaced their old copies one by one; the others are "
           "as they were.";
  return "The pages were not changed: the old set is still served.";
}

}  // namespace oxmere
