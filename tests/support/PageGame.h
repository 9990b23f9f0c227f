// A game fixture for the page writers: pages in the game's folder, the demo's own
// style sheets, two colour classes ("dead", "alive", three variants each), one
// news date, times in UTC, and quick ways to make players, kills and reports.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "base/Tools.h"
#include "plugin/PluginMap.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/Death.h"
#include "records/kinds/PseudonymGain.h"
#include "rules/PluginRegistry.h"
#include "support/Players.h"
#include "support/Publishing.h"
#include "support/Records.h"
#include "support/ScratchDir.h"
#include "support/TestGame.h"

namespace testsupport {

// Both a missing file and an unreadable one give false, since either way the stream fails to open.
inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Status of `xmllint --noout` on the file ("" when well-formed, else its output).
inline std::string wellFormedErrors(const std::string& path) {
  // A nonzero status from xmllint marks the file as not well-formed, and its standard error
  // explains why.
  ProgramResult r = runProgram({"xmllint", "--noout", path});
  return r.status == 0 ? "" : "status " + std::to_string(r.status) + ": " + r.err;
}

class PageGame : public GameTest {
 protected:
  void SetUp() override {
    // TZ is set and tzset is called before the base set-up, so the game and every formatted time
    // in a page use UTC on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    GameTest::SetUp();
    // Plugins are loaded after the base set-up and kept in the plugins field for the test.
    plugins = oxmere::PluginRegistry::loadConfiguredPlugins();
  }
  std::map<std::string, std::string> vanillaProperties() override {
    // Pages are written to the game's own folder, with one news date and no list pages, while
    // colours stay on with three variants each for "dead" and "alive".
    std::map<std::string, std::string> p = publishingProperties(
        gameDir, {.pagesFolder = false, .newsDates = {"8-1-2004 0:00:00"}, .listPages = {}});
    // Subclass entries are applied last, so a moreVanilla key replaces the shared value of the
    // same name.
    for (const auto& [k, v] : moreVanilla()) p[k] = v;
    return p;
  }
  virtual std::map<std::string, std::string> moreVanilla() { return {}; }
  // These filters define the "dead" and "alive" classes that the colourcount properties refer to.
  std::string extraConfigXml() override { return kColourFilters; }

  std::string page(const std::string& file) { return readFile(gameDir + "/" + file); }

  // This parses text in the game's time format, such as the news date "8-1-2004 0:00:00"; with TZ
  // set to UTC, the result is the same on any machine.
  static int64_t at(const std::string& text) { return oxmere::Tools::unFormatTime(text); }

  oxmere::Assassin* newAssassin(const std::string& name, const std::string& college = "") {
    // The email is built from the name, so players with different names get different addresses;
    // the other details stay empty.
    return testsupport::newAssassin(
        {.name = name, .email = name + "@example.org", .college = college});
  }
  oxmere::Pseudonym* newPseudonym(oxmere::Assassin* a, const std::string& value) {
    auto* ps = new oxmere::Pseudonym();
    ps->setValue(value);
    ps->setAssassin(a);
    return ps;
  }
  oxmere::Event* newEvent(int64_t time, const std::string& headline, bool active = true,
                          bool visible = true) {
    auto* e = new oxmere::Event();
    e->setEventTime(time);
    e->setHeadline(headline);
    e->setActive(active);
    e->setVisible(visible);
    return e;
  }
  // Participant 1 is the killer, optionally under a pseudonym, and participant 2 is the victim,
  // matching [P1] and [P2] in the default headline.
  oxmere::Event* kill(int64_t time, oxmere::Assassin* killer, oxmere::Assassin* victim,
                      const std::string& headline = "[P1] killed [P2]",
                      oxmere::Pseudonym* killerAs = nullptr) {
    oxmere::Event* e = newEvent(time, headline);
    e->setParticipant(1, killer, killerAs);
    e->setParticipant(2, victim, nullptr);
    e->addStateChange(new oxmere::Death(killer, victim));
    return e;
  }
  // Author and pseudonym are set only when given, so a report can be anonymous or carry only a
  // pseudonym.
  oxmere::Report* report(oxmere::Event* e, oxmere::Assassin* author, const std::string& text,
                         oxmere::Pseudonym* as = nullptr) {
    auto* r = new oxmere::Report();
    r->setText(text);
    if (author) r->setAssassin(author);
    if (as) r->setPseudonym(as);
    e->addReport(r);
    return r;
  }
  // Records made by these helpers stay in memory until this call writes them.
  void commit() { commitRecords(); }

  oxmere::PluginMap plugins;
};

}  // namespace testsupport
