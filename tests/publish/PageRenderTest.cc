// Rendering pages with the real xsltproc: side by side inside a RenderBatch, put in
// place only when every rendering succeeded, and a failure named with xsltproc's
// own first error line.
#include "publish/PageRender.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "exceptions/IOException.h"
#include "support/ScratchDir.h"
#include "support/PageGame.h"
#include "support/TestGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

const char* const kSheet =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"
    "<xsl:template match='/'><html><body><xsl:value-of select='/page'/></body></html>"
    "</xsl:template>\n</xsl:stylesheet>\n";

class PageRenderTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Config::init(write("config.xml",
                       "<game><plugin name='vanilla' class='oxmere.Vanilla'></plugin></game>"));
    sheet = write("page.xsl", kSheet);
  }
  void TearDown() override {
    unsetenv("VANTREL_RENDER_JOBS");
    ScratchDirTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string read(const std::string& name) const { return testsupport::readFile(path(name)); }
  // A written page "p<i>.xml" that holds its own number.
  std::unique_ptr<PageFile> page(int i) {
    auto xml = std::make_unique<PageFile>(path("p" + std::to_string(i) + ".xml"));
    xml->line("<page>page " + std::to_string(i) + "</page>");
    return xml;
  }
  bool leftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
    return false;
  }

  // Renders pages 10 to 21 through `batch`, which must have run at most `most` at
  // once, and every page must be in place.
  void renderTwelveAtMost(RenderBatch& batch, int most) {
    std::vector<std::unique_ptr<PageFile>> pages;
    for (int i = 10; i < 22; ++i) {
      pages.push_back(page(i));
      renderAndCommit(*pages.back(), {{path("p" + std::to_string(i) + ".html"), sheet}});
    }
    batch.finish();
    EXPECT_GE(batch.mostAtOnce(), 1);
    EXPECT_LE(batch.mostAtOnce(), most);
    for (int i = 10; i < 22; ++i)
      EXPECT_NE(read("p" + std::to_string(i) + ".html").find("page " + std::to_string(i)),
                std::string::npos);
  }

  std::string sheet;
};

TEST_F(PageRenderTest, PagesRenderedSideBySideEachGetTheirOwnRendering) {
  std::vector<std::unique_ptr<PageFile>> pages;
  RenderBatch batch;
  for (int i = 0; i < 12; ++i) {
    pages.push_back(page(i));
    renderAndCommit(*pages.back(), {{path("p" + std::to_string(i) + ".html"), sheet}});
  }
  // Nothing is in place before the batch has finished.
  EXPECT_FALSE(std::filesystem::exists(path("p0.xml")));
  batch.finish();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    EXPECT_EQ(read("p" + n + ".xml"), "<page>page " + n + "</page>\n");
    EXPECT_NE(read("p" + n + ".html").find("<body>page " + n + "</body>"), std::string::npos);
  }
  EXPECT_FALSE(leftovers());
}

// Symptom: the page said only "cannot render …"; why (xsltproc's "cannot parse
// <sheet>") was in the server's log alone.
TEST_F(PageRenderTest, OneFailedRenderingLeavesEveryPageAsItWasAndSaysWhy) {
  write("p0.html", "old");
  write("p5.xml", "old");
  const std::string missing = path("missing.xsl");
  std::vector<std::unique_ptr<PageFile>> pages;
  RenderBatch batch;
  for (int i = 0; i < 10; ++i) {
    pages.push_back(page(i));
    renderAndCommit(*pages.back(),
                    {{path("p" + std::to_string(i) + ".html"), i == 7 ? missing : sheet}});
  }
  try {
    batch.finish();
    FAIL() << "a failed rendering was not reported";
  } catch (const IOException& e) {
    EXPECT_EQ(e.getMessage().value_or(""), "cannot render " + path("p7.html") + " from " +
                                               path("p7.xml") + ": cannot parse " + missing);
  }
  EXPECT_EQ(read("p0.html"), "old");
  EXPECT_EQ(read("p5.xml"), "old");
  for (int i = 1; i < 10; ++i) {
    if (i == 5) continue;
    EXPECT_FALSE(std::filesystem::exists(path("p" + std::to_string(i) + ".xml"))) << i;
    EXPECT_FALSE(std::filesystem::exists(path("p" + std::to_string(i) + ".html"))) << i;
  }
  EXPECT_FALSE(leftovers());
}

TEST_F(PageRenderTest, AFailingWriterInsideTheRunsBatchLeavesNoRenderingOfARemovedPage) {
  // Symptom: generate-pages losing its database mid-run printed xsltproc's "failed to
  // load external entity …news01.xml.tmp…" before and after its own line: the news
  // run's pages were removed while the run's batch still rendered them.
  RenderBatch outer(1, 0);
  testing::internal::CaptureStderr();
  try {
    std::vector<std::unique_ptr<PageFile>> pages;  // the failing writer's own pages
    RenderBatch joined;
    for (int i = 0; i < 30; ++i) {
      pages.push_back(page(i));
      renderAndCommit(*pages.back(), {{path("p" + std::to_string(i) + ".html"), sheet}});
    }
    throw IOException("the database is gone");
  } catch (const IOException&) {
  }
  EXPECT_THROW(outer.finish(), IOException);  // the set is given up, never put in place
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int i = 0; i < 30; ++i)
    EXPECT_FALSE(std::filesystem::exists(path("p" + std::to_string(i) + ".html"))) << i;
  EXPECT_FALSE(leftovers());
}

TEST_F(PageRenderTest, OutsideABatchAPageIsInPlaceAtOnce) {
  auto xml = page(1);
  renderAndCommit(*xml, {{path("p1.html"), sheet}, {path("p1-admin.html"), sheet}});
  EXPECT_NE(read("p1.html").find("page 1"), std::string::npos);
  EXPECT_NE(read("p1-admin.html").find("page 1"), std::string::npos);
  EXPECT_EQ(read("p1.xml"), "<page>page 1</page>\n");
}

TEST_F(PageRenderTest, RenderingsRunTogetherOnlyAsFarAsTheMemoryHoldsTheirEstimates) {
  // Symptom: at 100,000 players eight renderings were started at once with 512 MB
  // budgeted for each, while the largest alone took 5.86 GB.
  const std::string sample = "<page>page 10</page>\n";  // pages 10 to 21 are this long
  const long long one = RenderBatch::renderingEstimate(static_cast<long long>(sample.size()));
  const struct {
    long long memory;
    int most;
  } cases[] = {
      {one - 1, 1},      // less than one page needs: each still runs, alone
      {one, 1},          // room for one
      {2 * one + 1, 2},  // room for two
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    RenderBatch batch(8, c.memory);
    renderTwelveAtMost(batch, c.most);
  }
}

TEST_F(PageRenderTest, TheMemoryIsAskedBeforeEachRenderingAfterWhatTheRunTookAndKeepsAMargin) {
  // Symptom: at 100,000 players the budget was the memory free when the batch
  // opened; the run then held 1.95 GB of its own before the first rendering, and
  // three renderings of about 5 GB each started at once.
  const std::string sample = "<page>page 10</page>\n";  // pages 10 to 21 are this long
  const long long one = RenderBatch::renderingEstimate(static_cast<long long>(sample.size()));
  const long long margin = RenderBatch::kMemoryMargin;
  const struct {
    long long availableOnceStarted;  // what the machine has after the run took its own
    int most;
  } cases[] = {
      {2 * one + margin - 1, 1},  // two fit, but not with the margin kept
      {one + margin, 1},
      {2 * one + margin, 2},
      {-1, 8},  // the machine cannot tell: no memory limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.availableOnceStarted);
    // Plenty when the batch opens; the run's own memory is taken after that.
    std::atomic<long long> available{100 * one + margin};
    RenderBatch batch(8, [&available] { return available.load(); });
    available = c.availableOnceStarted;
    renderTwelveAtMost(batch, c.most);
  }
}

TEST_F(PageRenderTest, TheEnvironmentMayLowerHowManyRenderAtOnce) {
  const int machine = RenderBatch::jobs();
  EXPECT_GE(machine, 1);
  for (const auto& [value, expected] : std::vector<std::pair<std::string, int>>{
           {"1", 1}, {"0", machine}, {"many", machine}, {"100000", machine}}) {
    SCOPED_TRACE(value);
    setenv("VANTREL_RENDER_JOBS", value.c_str(), 1);
    EXPECT_EQ(RenderBatch::jobs(), expected);
  }
}

}  // namespace
}  // namespace oxmere
