#include "publish/RenderCulprit.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/ProgramRun.h"
#include "exceptions/Exception.h"
#include "records/Event.h"
#include "records/Report.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// One event's entry as the page writers write it: its lines, and for a news
// page the lines of each report.
struct Entry {
  int publicNumber = 0;
  std::vector<std::string> head;                  // up to "      <reports>", or all of it
  std::vector<std::vector<std::string>> reports;  // each "        <report ...>" block
  std::vector<std::string> tail;                  // from "      </reports>"
};

bool startsWith(const std::string& line, const std::string& start) {
  return line.compare(0, start.size(), start) == 0;
}

// The number in the writer's own "      <anchor>e1007</anchor>" or
// "      <reference ... event='1007'/>" line; 0 in any other line. A text's "<"
// is escaped, so no line of it starts like these.
int publicNumberIn(const std::string& line) {
  if (startsWith(line, "      <anchor>e")) return std::atoi(line.c_str() + 15);
  const size_t at = line.rfind(" event='");
  if (startsWith(line, "      <reference ") && at != std::string::npos)
    return std::atoi(line.c_str() + at + 8);
  return 0;
}

// The page split into what comes before its events, the event entries and what
// comes after them. The writers put every line of their own at a fixed indent, and
// a text's own markup never holds these elements, so the split is by lines. Day
// lines are left out: they are the page's own text.
bool split(const std::string& page, std::vector<std::string>& before, std::vector<Entry>& entries,
           std::vector<std::string>& after) {
  std::istringstream in(page);
  std::string line;
  enum { kBefore, kBetween, kHead, kReport, kTail, kAfter } where = kBefore;
  while (std::getline(in, line)) {
    switch (where) {
      case kBefore:
        before.push_back(line);
        if (line == "  <events>") where = kBetween;
        break;
      case kBetween:
        if (line == "    <event>" || line == "    <event-summary>") {
          entries.emplace_back();
          entries.back().head.push_back(line);
          where = kHead;
        } else if (line == "  </events>") {
          after.push_back(line);
          where = kAfter;
        } else if (!startsWith(line, "    <day>")) {
          return false;
        }
        break;
      case kHead:
      case kReport:
      case kTail: {
        Entry& entry = entries.back();
        if (!entry.publicNumber) entry.publicNumber = publicNumberIn(line);
        if (where == kReport && startsWith(line, "        <report ")) {
          entry.reports.emplace_back();
        } else if (where == kHead && startsWith(line, "        <report ")) {
          entry.reports.emplace_back();
          where = kReport;
        } else if (where != kTail && line == "      </reports>") {
          where = kTail;
        }
        if (where == kHead) entry.head.push_back(line);
        if (where == kReport) entry.reports.back().push_back(line);
        if (where == kTail) entry.tail.push_back(line);
        if (line == "    </event>" || line == "    </event-summary>") where = kBetween;
        break;
      }
      case kAfter:
        after.push_back(line);
        break;
    }
  }
  return where == kAfter;
}

class Renderer {
 public:
  Renderer(const std::vector<std::string>& argv, std::vector<std::string> before,
           std::vector<std::string> after)
      : argv(argv), before(std::move(before)), after(std::move(after)) {}
  ~Renderer() {
    if (!document.empty()) ::unlink(document.c_str());
    if (!output.empty()) ::unlink(output.c_str());
  }

  bool open() {
    // Beside the page, so that what the page names relative to its folder is
    // found the same, and named as the page's own temporary files are (the page
    // is being rendered from one), so that the page's next run removes any a
    // killed run leaves; the web server serves none of them.
    std::string page = argv.back();
    const size_t temporaryPart = page.rfind(".tmp.");
    if (temporaryPart != std::string::npos) page.erase(temporaryPart);
    document = temporary(page + ".tmp.XXXXXX");
    output = temporary(page + ".tmp.XXXXXX");
    return !document.empty() && !output.empty();
  }

  // Whether the page with only these lines among its events renders.
  bool renders(const std::vector<std::string>& lines) {
    std::string text;
    auto add = [&text](const std::vector<std::string>& part) {
      for (const std::string& line : part) text += line + "\n";
    };
    add(before);
    add(lines);
    add(after);
    std::ofstream(document, std::ios::binary | std::ios::trunc) << text;
    std::vector<std::string> run = argv;
    for (size_t i = 0; i + 1 < run.size(); ++i)
      if (run[i] == "-o") run[i + 1] = output;
    run.back() = document;
    return runProgram(run, std::string("/dev/null")).succeeded();
  }

 private:
  static std::string temporary(const std::string& pattern) {
    std::string name = pattern;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return "";
    ::close(fd);
    return name;
  }

  const std::vector<std::string>& argv;
  std::vector<std::string> before, after;
  std::string document, output;
};

std::vector<std::string> linesOf(const std::vector<Entry>& entries, size_t from, size_t to) {
  std::vector<std::string> lines;
  for (size_t i = from; i < to; ++i) {
    const Entry& e = entries[i];
    lines.insert(lines.end(), e.head.begin(), e.head.end());
    for (const auto& report : e.reports) lines.insert(lines.end(), report.begin(), report.end());
    lines.insert(lines.end(), e.tail.begin(), e.tail.end());
  }
  return lines;
}

// The entry among [from, to) that fails alone, halving the range; the caller
// knows the whole range fails.
std::optional<size_t> failingEntry(Renderer& renderer, const std::vector<Entry>& entries,
                                   size_t from, size_t to) {
  while (to - from > 1) {
    const size_t middle = from + (to - from) / 2;
    if (!renderer.renders(linesOf(entries, from, middle))) {
      to = middle;
    } else if (!renderer.renders(linesOf(entries, middle, to))) {
      from = middle;
    } else {
      return std::nullopt;  // only the two halves together fail
    }
  }
  return from;
}

}  // namespace

std::optional<std::string> renderCulprit(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return std::nullopt;
  std::ifstream in(argv.back(), std::ios::binary);
  std::ostringstream page;
  page << in.rdbuf();
  std::vector<std::string> before, after;
  std::vector<Entry> entries;
  if (!split(page.str(), before, entries, after) || entries.empty()) return std::nullopt;

  Renderer renderer(argv, before, after);
  if (!renderer.open() || !renderer.renders({}) ||
      renderer.renders(linesOf(entries, 0, entries.size())))
    return std::nullopt;
  const std::optional<size_t> found = failingEntry(renderer, entries, 0, entries.size());
  if (!found) return std::nullopt;
  const Entry& entry = entries[*found];

  const int eid = entry.publicNumber - Config::getConfigInt("vanilla", "obscurity-offset");
  const std::string event = "event " + std::to_string(eid);
  const std::string of = " of " + event;
  // Its headline alone, then each report alone.
  std::vector<std::string> lines = entry.head;
  lines.insert(lines.end(), entry.tail.begin(), entry.tail.end());
  if (entry.reports.empty() || !renderer.renders(lines)) return "the headline" + of;
  for (size_t k = 0; k < entry.reports.size(); ++k) {
    std::vector<std::string> one = entry.head;
    one.insert(one.end(), entry.reports[k].begin(), entry.reports[k].end());
    one.insert(one.end(), entry.tail.begin(), entry.tail.end());
    if (renderer.renders(one)) continue;
    // The page lists an event's reports in the event's own order. Naming it is
    // a courtesy: a failure to read the event must not hide the page's own.
    try {
      const std::vector<Report*>& reports = Event::getByID(eid)->getReports();
      if (k < reports.size()) return "report " + std::to_string(reports[k]->getRid()) + of;
    } catch (const Exception&) {
    }
    return "report " + std::to_string(k + 1) + " in page order" + of;
  }
  return event;
}

}  // namespace oxmere
