/*
 * Checks that a news run through StateBuilder::doNews writes one XML page per news week plus the
 * updates and headlines pages, renders each to HTML, and leaves the last good pages alone when the
 * run fails. Each test builds a game with the PageGame fixture (assassins, pseudonyms, events,
 * reports), commits it, runs the news at a fixed acting time, and reads the written files back
 * through page(). Expected name colours depend on PageCreator::colourVariant, so renaming a player
 * in a test can change its colour. Tests that change the configuration reload Config and build a
 * fresh StateBuilder, because the fixture's builder has already seen the old one.
 */
#include "publish/NewsPage.h"

#include <dirent.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "exceptions/StateBuilderException.h"
#include "state/AssassinState.h"
#include "state/StateBuilder.h"
#include "support/PageGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

class NewsPageTest : public testsupport::PageGame {
 protected:
  // The offset of 1000 is why expected anchors and admin edit links show an event's id plus 1000
  // rather than the id itself.
  std::map<std::string, std::string> moreVanilla() override {
    return {{"obscurity-offset", "1000"}};
  }
  // Goes through the fixture's own builder, so the pages of the run can still be inspected through
  // builder.getPages() afterwards.
  StateMap run(int64_t time) { return builder.doNews(time); }
  StateBuilder builder{&plugins};
};

// Binary mode writes the bytes unchanged, and the temporary stream is flushed and closed at the
// end of the statement, before any later line reads or uses the file.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The week 0 page of a game with no events, which links to the other news page and to the two
// summary pages; later tests compare against it to show that a failed run left news00.xml as it
// was.
const char* const kEmptyPage00 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >\n"
    "<webpage>\n"
    "  <title>Week 0 News</title>\n"
    "  <events>\n"
    "  </events>\n"
    "  <links>\n"
    "   <a href=\"news01.html\">News 01</a>\n"
    "    <a href=\"updates.html\">Updates</a>\n"
    "    <a href=\"headlines.html\">Headlines</a>\n"
    "  </links>\n"
    "</webpage>\n";

TEST_F(NewsPageTest, EmptyGameWritesFramesAndLinks) {
  // With no events, the configured news dates still yield two weeks, so two news pages that link
  // to each other.
  run(at("1-2-2004 0:00:00"));
  EXPECT_EQ(page("news00.xml"), kEmptyPage00);
  EXPECT_EQ(page("news01.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >\n"
            "<webpage>\n"
            "  <title>Week 1 News</title>\n"
            "  <events>\n"
            "  </events>\n"
            "  <links>\n"
            "   <a href=\"news00.html\">News 00</a>\n"
            "    <a href=\"updates.html\">Updates</a>\n"
            "    <a href=\"headlines.html\">Headlines</a>\n"
            "  </links>\n"
            "</webpage>\n");
  // Only the two news pages are counted here, and the first in order is week 0.
  ASSERT_EQ(builder.getPages().size(), 2u);
  EXPECT_EQ((*builder.getPages().begin())->getLinkName(), "news00.html");
}

TEST_F(NewsPageTest, KillWithReportsFillsColouredPlaceholders) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  Pseudonym* fox = newPseudonym(ann, "Red Fox");
  // The pseudonym comes from an earlier event that is on no page.
  Event* gain = newEvent(at("2-1-2004 9:00:00"), "", true, false);
  gain->addStateChange(new PseudonymGain(ann, fox));
  // [P1] and [P2] become coloured pseudonym and name, [N1] the coloured real name, and [l1] the
  // latest pseudonym as plain text, as the expected headline shows.
  Event* e = kill(at("3-1-2004 10:30:00"), ann, bob, "[P1] ([N1]) killed [P2] [l1]", fox);
  report(e, bob, "It was [P1] &amp; nobody else.");
  // A report without an author is coloured "nonparticipant" and has no pseudonym element.
  report(e, nullptr, "Umpire: fair kill.");
  commit();

  // The returned state map shows that the kill was applied, not only printed.
  StateMap states = run(at("1-2-2004 0:00:00"));
  EXPECT_FALSE(states.at(bob)->isAlive());
  // "Red Fox" and "Bob" both draw the second of three variants.
  EXPECT_EQ(page("news00.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<!DOCTYPE webpage SYSTEM \"NewsPage.dtd\" >\n"
            "<webpage>\n"
            "  <title>Week 0 News</title>\n"
            "  <events>\n"
            "    <day>Saturday, 3 January</day>\n"
            "    <event>\n"
            "      <headline><colour type=\"alive2\">Red Fox</colour> (<colour "
            "type=\"alive2\">Ann</colour>) killed <colour type=\"dead2\">Bob</colour> "
            "Red Fox</headline>\n"
            "      <anchor>e" +
                std::to_string(e->getEid() + 1000) +
                "</anchor>\n"
                "      <time>10:30 AM</time>\n"
                "      <reports>\n"
                "        <report colour=\"dead2\">\n"
                "          <pseudonym>Bob</pseudonym>\n"
                "          <text>It was <colour type=\"alive2\">Red Fox</colour> &amp; nobody "
                "else.</text>\n"
                "        </report>\n"
                "        <report colour=\"nonparticipant\">\n"
                "          <text>Umpire: fair kill.</text>\n"
                "        </report>\n"
                "      </reports>\n"
                "    </event>\n"
                "  </events>\n"
                "  <links>\n"
                "   <a href=\"news01.html\">News 01</a>\n"
                "    <a href=\"updates.html\">Updates</a>\n"
                "    <a href=\"headlines.html\">Headlines</a>\n"
                "  </links>\n"
                "</webpage>\n");
}

TEST_F(NewsPageTest, EventsLandOnThePageOfTheirDate) {
  Assassin* a = newAssassin("Ann");
  Assassin* b = newAssassin("Bob");
  // Each case names the single news page the event should reach, or nullptr when it should reach
  // none.
  struct Case {
    const char* headline;
    int64_t time;
    bool active, visible;
    const char* page;  // nullptr: on no page
  };
  // The second news date: an event one second before it lands on week 0 and one exactly at it
  // lands on week 1, so the week boundary is inclusive at its start.
  const int64_t date1 = at("8-1-2004 0:00:00");
  const Case cases[] = {
      {"just before", date1 - 1, true, true, "news00.xml"},
      {"exactly at", date1, true, true, "news01.xml"},
      {"inactive", date1 + 5000, false, true, nullptr},
      {"invisible", date1 + 6000, true, false, nullptr},
      {"after the acting time", at("2-2-2004 0:00:00"), true, true, nullptr},
  };
  for (const Case& c : cases) {
    Event* e = newEvent(c.time, c.headline, c.active, c.visible);
    e->setParticipant(1, a, nullptr);
  }
  commit();
  run(at("1-2-2004 0:00:00"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headline);
    std::string line = std::string("<headline>") + c.headline + "</headline>";
    for (const char* file : {"news00.xml", "news01.xml", "headlines.xml", "updates.xml"}) {
      // An event on a news page is expected on the headlines and updates pages too (the files not
      // starting with 'n'); an event on no news page is expected on none of the four.
      bool expected = c.page && (std::string(file) == c.page || file[0] != 'n');
      EXPECT_EQ(page(file).find(line) != std::string::npos, expected) << file;
    }
  }
  (void)b;
}

TEST_F(NewsPageTest, InvisibleKillShowsInLaterSnapshotsAndInactiveKillDoesNot) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  Assassin* cat = newAssassin("Cat");
  // A kill hidden from view still changes state, so Bob is shown as dead in the later event.
  Event* hidden = kill(at("2-1-2004 9:00:00"), ann, bob);
  hidden->setVisible(false);
  Event* ignored = kill(at("2-1-2004 9:30:00"), ann, cat);
  // An inactive kill is ignored entirely, so Cat is still shown as alive.
  ignored->setActive(false);
  Event* seen = newEvent(at("3-1-2004 9:00:00"), "[P1] and [P2] seen");
  seen->setParticipant(1, bob, nullptr);
  seen->setParticipant(2, cat, nullptr);
  commit();
  run(at("1-2-2004 0:00:00"));
  // Bob: dead, the second dead variant; Cat alive, the first alive variant... by name.
  std::string dead = "dead" + std::to_string(PageCreator::colourVariant("Bob", 3) + 1);
  std::string alive = "alive" + std::to_string(PageCreator::colourVariant("Cat", 3) + 1);
  EXPECT_NE(page("news00.xml")
                .find("<headline><colour type=\"" + dead +
                      "\">Bob</colour> and "
                      "<colour type=\"" +
                      alive + "\">Cat</colour> seen</headline>"),
            std::string::npos)
      << page("news00.xml");
}

// Symptom: of two events at the same event time only the first reached the news
// and headlines pages; the other vanished.
TEST_F(NewsPageTest, EventsAtTheSameTimeAreBothShown) {
  // Symptom: the order held only when both modified stamps fell in one wall-clock
  // millisecond, so a slow machine failed it now and then. Pin the clock.
  Clock::setForTesting([] { return int64_t{1075000000000}; });
  // The destructor puts the real clock back even when an ASSERT below ends the test early.
  struct RealClockAfter {
    ~RealClockAfter() { Clock::setForTesting({}); }
  } realClockAfter;
  Assassin* a = newAssassin("Ann");
  Event* first = newEvent(at("3-1-2004 10:00:00"), "first");
  Event* second = newEvent(at("3-1-2004 10:00:00"), "second");
  first->setParticipant(1, a, nullptr);
  second->setParticipant(1, a, nullptr);
  commit();
  run(at("1-2-2004 0:00:00"));
  // Both events must appear on the week 0 page and on both summary pages, each in the same order.
  for (const char* file : {"news00.xml", "headlines.xml", "updates.xml"}) {
    SCOPED_TRACE(file);
    std::string xml = page(file);
    size_t p1 = xml.find("<headline>first</headline>"),
           p2 = xml.find("<headline>second</headline>");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    // Equal keys: the lower event id first.
    EXPECT_LT(p1, p2);
  }
}

TEST_F(NewsPageTest, PlaceholderListsEscapingAndColours) {
  Assassin* a = newAssassin("Ann & Co");
  Pseudonym* empty = newPseudonym(a, "");
  Pseudonym* b = newPseudonym(a, "B<");
  Event* e = newEvent(at("3-1-2004 10:00:00"), "x");
  commit();
  // The state is built by hand, with an empty pseudonym added before "B<", so the order of the AKA
  // list is known.
  AssassinState* state = new AssassinState(a);
  state->addPseudonym(empty);
  state->addPseudonym(b);
  NewsPage news(gameDir + "/news00.xml", &plugins);
  // The page needs the event and the states of its participants before it can resolve placeholders
  // for them.
  news.addEvent(e, {{a, state}}, &news);
  PlaceholderMap map;
  // Fills the six keys for participant 3: upper case keys are coloured, lower case ones plain; L
  // joins every pseudonym with " AKA ", the empty one included as an empty colour element, and l
  // is the last one; every value is escaped.
  news.updatePseudonymMap(map, 3, a, nullptr, e);
  // "Ann & Co" draws the first of three alive variants.
  const PlaceholderMap expected = {
      {"P3", "<colour type=\"alive1\">Ann &amp; Co</colour>"},
      {"p3", "Ann &amp; Co"},
      {"N3", "<colour type=\"alive1\">Ann &amp; Co</colour>"},
      {"n3", "Ann &amp; Co"},
      {"L3", "<colour type=\"alive1\"></colour> AKA <colour type=\"alive1\">B&lt;</colour>"},
      {"l3", "B&lt;"},
  };
  EXPECT_EQ(map, expected);

  // No player: nothing added. A class without a count: "unknown".
  PlaceholderMap none;
  news.updatePseudonymMap(none, 1, new Assassin(), nullptr, e);
  // Nothing is added for participant 1, since that assassin has no player.
  EXPECT_TRUE(none.empty());
  state->setAlive(false);
  // Once the state is not alive, colourFor picks a dead colour instead of an alive one.
  EXPECT_EQ(news.colourFor(state, "Zed"), "dead3");
  // Without a state the result is "unknown", whatever the name.
  EXPECT_EQ(news.colourFor(nullptr, "Zed"), "unknown");
}

TEST_F(NewsPageTest, ColourVariantFollowsTheSharedGenerator) {
  struct Case {
    const char* name;
    int count, variant;
  };
  // Values of the 48-bit generator seeded with the name's 31-multiplier hash.
  const Case cases[] = {{"Ann", 3, 2},
                        {"Bob", 3, 1},
                        {"Zed", 4, 2},
                        {"Vix", 5, 4},
                        {"Red Fox", 4, 0},
                        {"Ann & Co", 5, 4},
                        {"Anything", 1, 0},
                        // Hashed over character codes, not UTF-8 bytes; beyond the
                        // basic plane a character counts as its two UTF-16 units.
                        {"Zo\xc3\xab", 3, 2},
                        {"\xc3\x89mile", 5, 2},
                        {"\xf0\x9f\x98\x80x", 5, 4}};
  // Each case pins one value of the generator, so a change to the hash or to how characters are
  // counted shows up here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageCreator::colourVariant(c.name, c.count), c.variant);
  }
}

// Symptom: a news run that failed half-way left the pages it had opened empty,
// where the last good pages had been.
TEST_F(NewsPageTest, FailedRunKeepsTheLastGoodPages) {
  // A first good run provides the pages that the failed run must leave in place.
  run(at("1-2-2004 0:00:00"));
  ASSERT_EQ(page("news00.xml"), kEmptyPage00);
  auto settings = vanillaProperties();
  // A news date that cannot be read makes the second run fail after the configuration is loaded.
  settings["news-date-2"] = "soon";
  testsupport::writeGameConfig(gameDir, gamePrefix, settings, extraConfigXml());
  // Reloading is needed for the fresh builder below to see the changed settings.
  Config::init(configPath);
  StateBuilder again(&plugins);
  EXPECT_THROW(again.doNews(at("1-2-2004 0:00:00")), StateBuilderException);
  EXPECT_EQ(page("news00.xml"), kEmptyPage00);
  // The failed run must neither add a week nor leave temporary files behind.
  EXPECT_FALSE(testsupport::fileExists(gameDir + "/news02.xml"));
  DIR* dir = opendir(gameDir.c_str());
  // Any name containing ".tmp." would be a temporary page the failed run left behind.
  for (dirent* entry; (entry = readdir(dir));) {
    EXPECT_EQ(std::string(entry->d_name).find(".tmp."), std::string::npos) << entry->d_name;
  }
  closedir(dir);
}

TEST_F(NewsPageTest, EveryPageIsWellFormedAndRendered) {
  Assassin* ann = newAssassin("Ann");
  // A name holding "<", ">" and "&" must come out escaped on every HTML page.
  Assassin* bob = newAssassin("Bob <the> & best");
  Event* e = kill(at("3-1-2004 10:30:00"), ann, bob);
  report(e, ann, "Got <b>[P2]</b>.");
  kill(at("9-1-2004 11:00:00"), bob, ann, "[P1] struck back at [P2]");
  commit();
  run(at("1-2-2004 0:00:00"));
  for (const char* base : {"news00", "news01", "updates", "headlines"}) {
    SCOPED_TRACE(base);
    // An empty string means the XML page parsed without errors.
    EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/" + base + ".xml"), "");
    std::string html = page(std::string(base) + ".html");
    EXPECT_NE(html.find("<html"), std::string::npos);
    EXPECT_NE(html.find("Bob &lt;the&gt; &amp; best"), std::string::npos) << html;
  }
  // The <b> from Ann's report reaches the HTML as an element, not as escaped text.
  EXPECT_NE(page("news00.html").find("<b>"), std::string::npos);
  for (const char* admin : {"updates-admin.html", "headlines-admin.html"}) {
    SCOPED_TRACE(admin);
    // The public number needs ",public", or the offset sends the edit to another event.
    EXPECT_NE(page(admin).find("\"http://localhost/umpire.cgi?edit-event," +
                               std::to_string(e->getEid() + 1000) + ",public\""),
              std::string::npos);
  }
  // The public updates page carries no umpire edit link at all.
  EXPECT_EQ(page("updates.html").find("umpire.cgi"), std::string::npos);
}

// Symptom: a bare "&" or "<" in a headline, report or pseudonym made the page
// ill-formed, so it was never rendered; and any element a player wrote (a
// script, an onclick) reached the public page.
TEST_F(NewsPageTest, StrayMarkupIsEscapedAndOnlyHarmlessElementsAreShown) {
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  // A pseudonym that looks like an entity and a tag must still come out as plain text.
  Pseudonym* odd = newPseudonym(ann, "&fox; <3");
  Event* gain = newEvent(at("2-1-2004 9:00:00"), "", true, false);
  gain->addStateChange(new PseudonymGain(ann, odd));
  Event* e = kill(at("3-1-2004 10:30:00"), ann, bob, "[P1] & friends < [P2]", odd);
  // A bare "&" and an unclosed <b> make this report's text escaped as a whole in the XML, and the
  // blank line splits it into paragraphs.
  report(e, bob, "Fish & chips <b>first\n\nthen");
  // Mixes elements that should be kept (a p without its onclick, em, a relative link, an https
  // link) with a script and a javascript: link that should be dropped.
  report(e, ann,
         "<p onclick='x()'>One</p><script>alert(1)</script><em>two</em>"
         "<a href='javascript:alert(2)'>bad</a> <a href='news01.html#e1'>ok</a>"
         "<a href='https://example.org/'>web</a>");
  commit();
  run(at("1-2-2004 0:00:00"));
  EXPECT_EQ(testsupport::wellFormedErrors(gameDir + "/news00.xml"), "");
  std::string xml = page("news00.xml");
  // The XML holds the escaped headline text, with the coloured participant following it.
  EXPECT_NE(xml.find("&amp; friends &lt; <colour"), std::string::npos) << xml;
  EXPECT_NE(xml.find("&amp;fox; &lt;3"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<text>Fish &amp; chips &lt;b&gt;first"), std::string::npos) << xml;
  std::string html = page("news00.html");
  EXPECT_NE(html.find("&amp; friends &lt; "), std::string::npos) << html;
  EXPECT_NE(html.find("<p>One</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<em>two</em>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"news01.html#e1\">ok</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"https://example.org/\">web</a>"), std::string::npos) << html;
  for (const char* unsafe : {"onclick", "<script", "alert(1)", "javascript:"})
    EXPECT_EQ(html.find(unsafe), std::string::npos) << unsafe << "\n" << html;
  // The report keeps its paragraphs, and only the author's name is coloured.
  EXPECT_NE(html.find("first\n\nthen"), std::string::npos) << html;
  // No report element gets a dead colour class, even though Bob, the author of a report, is dead.
  EXPECT_EQ(html.find("class=\"report dead"), std::string::npos) << html;
}

// Symptom: a page whose rendering failed still counted as published: the new XML
// went in beside the old HTML and the run reported success.
TEST_F(NewsPageTest, FailedRenderingReplacesNeitherXmlNorHtml) {
  run(at("1-2-2004 0:00:00"));
  std::string oldHtml = page("news00.html");
  Assassin* ann = newAssassin("Ann");
  Assassin* bob = newAssassin("Bob");
  // A kill committed after the good run, so a successful rerun would have changed news00.
  kill(at("3-1-2004 10:30:00"), ann, bob);
  commit();
  auto settings = vanillaProperties();
  settings["xsl-file"] = gameDir + "/broken.xsl";
  // A stylesheet that cannot be parsed makes every rendering fail.
  writeText(gameDir + "/broken.xsl", "<xsl:stylesheet");
  testsupport::writeGameConfig(gameDir, gamePrefix, settings, extraConfigXml());
  Config::init(configPath);
  StateBuilder again(&plugins);
  // ADD_FAILURE does not stop the test, so the checks that the old pages survived still run when
  // doNews fails to throw.
  try {
    again.doNews(at("1-2-2004 0:00:00"));
    ADD_FAILURE() << "the failed rendering was not reported";
  } catch (const StateBuilderException& e) {
    // The message must name the HTML page whose rendering failed.
    EXPECT_NE(std::string(e.what()).find(gameDir + "/news00.html"), std::string::npos) << e.what();
  }
  EXPECT_EQ(page("news00.xml"), kEmptyPage00);
  // Neither the XML nor the HTML of week 0 may be replaced when the rendering fails.
  EXPECT_EQ(page("news00.html"), oldHtml);
}

// Symptom: temporary pages left by a killed run stayed in the pages folder for good.
TEST_F(NewsPageTest, LeftoversOfAKilledRunAreRemoved) {
  // Temporary names with six-character suffixes, like those a run that was killed leaves behind,
  // which the next run must remove.
  const std::vector<std::string> leftovers = {"news00.xml.tmp.a1B2c3", "updates.html.tmp.Zz9yX8",
                                              "headlines-admin.html.tmp.QWErty"};
  for (const auto& name : leftovers) writeText(gameDir + "/" + name, "<half");
  // A file with a different suffix is not treated as a leftover and must survive the run.
  writeText(gameDir + "/news00.xml.tmp.keep", "not ours");
  run(at("1-2-2004 0:00:00"));
  for (const auto& name : leftovers)
    EXPECT_FALSE(testsupport::fileExists(gameDir + "/" + name)) << name;
  EXPECT_TRUE(testsupport::fileExists(gameDir + "/news00.xml.tmp.keep"));
  // The run also wrote its own page normally, beside the removed leftovers.
  EXPECT_EQ(page("news00.xml"), kEmptyPage00);
}

}  // namespace
}  // namespace oxmere
