// A news run whose page fails to render because of one event's text: the failure
// names that event, or the report of it, so the umpire knows what to mend.
#include "publish/RenderCulprit.h"

#include <dirent.h>

#include <fstream>

#include <gtest/gtest.h>

#include "exceptions/StateBuilderException.h"
#include "state/StateBuilder.h"
#include "support/PageGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

// The demo's sheet, except that it gives up on a text holding "BOOM": a text the
// processor cannot take, in a form a test can write.
const char* const kFussySheet =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>\n"
    "  <xsl:import href='" VANTREL_SOURCE_DIR
    "/demo/style/page.xsl'/>\n"
    "  <xsl:template match=\"text()[contains(., 'BOOM')]\" mode='markup'>\n"
    "    <xsl:message terminate='yes'>cannot show this text</xsl:message>\n"
    "  </xsl:template>\n"
    "</xsl:stylesheet>\n";

class RenderCulpritTest : public testsupport::PageGame {
 protected:
  std::map<std::string, std::string> moreVanilla() override {
    return {{"obscurity-offset", "1000"}, {"xsl-file", gameDir + "/fussy.xsl"}};
  }
  void SetUp() override {
    PageGame::SetUp();
    if (IsSkipped()) return;
    std::ofstream(gameDir + "/fussy.xsl") << kFussySheet;
  }
  // The failure the news run reports; "" when it succeeds.
  std::string failure() {
    StateBuilder builder(&plugins);
    try {
      builder.doNews(at("1-2-2004 0:00:00"));
    } catch (const StateBuilderException& e) {
      return e.what();
    }
    return "";
  }
  // Files the search left in the pages folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    DIR* dir = opendir(gameDir.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.find("culprit") != std::string::npos || name.find(".tmp.") != std::string::npos)
        names.push_back(name);
    }
    closedir(dir);
    return names;
  }
};

// Symptom: one report that xsltproc could not take stopped every page, and the run
// named only the page, so the umpire had to read every report to find it.
TEST_F(RenderCulpritTest, AFailedRenderingNamesTheReportOrHeadlineThatCausedIt) {
  std::vector<Assassin*> people;
  for (const char* name : {"Ann", "Bob", "Cat", "Dan", "Eve", "Fay", "Gus", "Hal"})
    people.push_back(newAssassin(name));
  // Eight events on the same news page, three reports each; one report fails.
  std::vector<Event*> events;
  Report* bad = nullptr;
  for (int i = 0; i < 8; ++i) {
    Event* e =
        kill(at(std::to_string(10 + i) + "-1-2004 10:30:00"), people[i], people[(i + 1) % 8]);
    events.push_back(e);
    for (int k = 0; k < 3; ++k) {
      Report* r = report(e, people[i], "Report " + std::to_string(k) + " on the day.");
      if (i == 5 && k == 1) bad = r;
    }
  }
  bad->setText("It went BOOM, then quiet.");
  commit();
  const std::string eid = std::to_string(events[5]->getEid());
  std::string what = failure();
  EXPECT_NE(what.find("news01.html"), std::string::npos) << what;
  EXPECT_NE(what.find("; it fails on report " + std::to_string(bad->getRid()) + " of event " + eid),
            std::string::npos)
      << what;
  EXPECT_EQ(leftovers(), std::vector<std::string>());

  // A headline: it is on the updates and headlines pages too; the news page
  // fails first.
  bad->setText("Quiet.");
  events[2]->setHeadline("[P1] went BOOM");
  commit();
  what = failure();
  EXPECT_NE(what.find("; it fails on the headline of event " + std::to_string(events[2]->getEid())),
            std::string::npos)
      << what;

  // Mended, the run succeeds.
  events[2]->setHeadline("[P1] killed [P2]");
  commit();
  EXPECT_EQ(failure(), "");
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// A failure that is no event's: a sheet that cannot be read names no event.
TEST_F(RenderCulpritTest, AFailureOfThePageItselfNamesNoEvent) {
  kill(at("10-1-2004 10:30:00"), newAssassin("Ann"), newAssassin("Bob"));
  commit();
  std::ofstream(gameDir + "/fussy.xsl") << "<xsl:stylesheet";
  const std::string what = failure();
  EXPECT_NE(what.find("cannot render"), std::string::npos) << what;
  EXPECT_EQ(what.find("it fails on"), std::string::npos) << what;
}

}  // namespace
}  // namespace oxmere
