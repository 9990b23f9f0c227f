#include "publish/PageRender.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/ProgramRun.h"
#include "base/WholeNumber.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"
#include "publish/RenderCulprit.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// What one rendering is given of the available memory: xsltproc holds 400-500 MB
// on the largest pages of a game of 10,000 players.
constexpr long long kRenderBytes = 512LL << 20;

const char* const kJobsVariable = "VANTREL_RENDER_JOBS";

struct Rendering {
  std::vector<std::string> argv;
  std::string html;  // the page it makes, for the message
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
  explicit Work(int limit) : limit(limit) {}
  ~Work() { stop(); }

  void add(PageFile& xml, const RenderList& runs, DocumentType doctype) {
    const std::string source = xml.finish();
    Page page{&xml, {}, {}};
    for (const auto& [html, sheet] : runs) {
      auto target = std::make_unique<PageFile>(html);
      std::vector<std::string> argv = {"/usr/bin/xsltproc", "--novalid", "-o", target->finish(),
                                       sheet, source};
      if (doctype == DocumentType::kLoad) argv.erase(argv.begin() + 1);
      page.htmls.push_back(std::move(target));
      std::lock_guard<std::mutex> lock(mutex);
      renderings.push_back({std::move(argv), html, false, ""});
      page.renderings.push_back(&renderings.back());
      if (workers.size() < static_cast<size_t>(limit)) workers.emplace_back([this] { serve(); });
      ready.notify_one();
    }
    pages.push_back(std::move(page));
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

  void serve() {
    for (;;) {
      Rendering* r;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return next < renderings.size() || closing; });
        if (next >= renderings.size()) return;
        r = &renderings[next++];
      }
      std::string errors;
      const ProgramRun run = runProgram(r->argv, std::nullopt, [&errors](std::string_view piece) {
        errors.append(piece);
      });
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
        writeAll(STDERR_FILENO, errors);  // nothing more to do if stderr is gone
      }
      std::lock_guard<std::mutex> lock(mutex);
      r->ok = run.succeeded();
      r->reason = reason;
    }
  }

  const int limit;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Rendering> renderings;  // a deque, so the pages' pointers stay valid
  size_t next = 0;                   // the first rendering no worker has taken
  bool closing = false;
  std::vector<std::thread> workers;
  std::vector<Page> pages;
};

namespace {
RenderBatch::Work* openBatch = nullptr;  // the outermost open batch
}  // namespace

RenderBatch::RenderBatch() {
  if (openBatch != nullptr) return;
  work = std::make_unique<Work>(jobs());
  openBatch = work.get();
}

RenderBatch::~RenderBatch() {
  if (!work) return;
  if (openBatch == work.get()) openBatch = nullptr;
  // The callers' XML files are theirs to remove; the HTML files go with `work`.
  work->stop();
}

void RenderBatch::finish() {
  if (!work) return;
  openBatch = nullptr;
  work->stop();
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

int RenderBatch::jobs() {
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  long long k = cores > 0 ? cores : 1;
  long long memory = availableMemory();
  if (memory > 0) k = std::min(k, memory / kRenderBytes);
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

}  // namespace oxmere
