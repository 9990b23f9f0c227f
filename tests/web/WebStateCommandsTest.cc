// update-state and dump-state of the real umpire.cgi over a game with the
// competency plugin, then the targets plugin: the pages, the forms posted back as a
// browser would, and the state changes stored.
#include <set>

#include "base/Tools.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "support/Players.h"
#include "support/ReplayGame.h"
#include "web/FormFields.h"
#include "web/QuestionRound.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

// Events of the game lie in 2020; competence deadlines are compared with the wall
// clock, so "past" is long past and "future" far ahead.
const int64_t kMade = Tools::unFormatTime("1-1-2020 12:00:00");
const int64_t kLater = Tools::unFormatTime("1-6-2020 12:00:00");
const int64_t kPast = Tools::unFormatTime("1-2-2020 12:00:00");
const int64_t kFuture = Tools::unFormatTime("1-1-2099 12:00:00");

const std::string kCalculating = "<p>\n   Calculating state, please wait....\n</p>\n";
const std::string kAllAsked = "<p>\n   All questions asked, state updated.\n</p>\n";

class WebStateCommandsTest : public UmpireTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"deadline-at\">Your competence deadline is at: </property>"
           "<property name=\"incompetent\">You are incompetent.</property>"
           "<property name=\"default-extension\">7</property>"
           "<property name=\"warning\">2</property></plugin>";
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    cookie = cookieHeader(logIn(kRoot, kRootPassword));
  }

  // An active assassin made in 2020: competent until `deadline` (none: not taking
  // part in the competency rule), in the targets rule with `seed` when given.
  Assassin* made(const std::string& name, std::optional<int64_t> deadline,
                 std::optional<int> seed = std::nullopt) {
    Assassin* a = testsupport::newAssassin(
        {name, name + "@example.org", "College " + name, "Room " + name, "Full Water", ""});
    auto* e = new Event();
    e->setEventTime(kMade);
    e->setActive(true);
    e->addStateChange(new AssassinActivation(a));
    if (deadline) {
      e->addStateChange(new PluginStateChange(a, "competency", "competent", "true"));
      e->addStateChange(
          new PluginStateChange(a, "competency", "competency", std::to_string(*deadline)));
    }
    if (seed) {
      e->addStateChange(new PluginStateChange(a, "tuttifrutti", "in use", "true"));
      e->addStateChange(new PluginStateChange(a, "tuttifrutti", "seed", std::to_string(*seed)));
    }
    testsupport::commitRecords();
    return a;
  }

  CgiAnswer run(const std::string& query, const std::string& body = "") {
    return umpire({query, body, cookie});
  }
  CgiAnswer post(const FormFields& form) { return run(form.query(), form.body()); }

  std::string ref(Assassin* a) {
    return "__::oxmere.Assassin(" + std::to_string(a->getAid()) + ")";
  }

  // Assassins made incompetent, as "aid;aid".
  std::string madeIncompetent() {
    return sql("SELECT GROUP_CONCAT(assassin ORDER BY assassin SEPARATOR ';') FROM " +
               t("_statechanges") + " WHERE field = 'competent' AND value = 'false'");
  }

  std::string cookie;
};

TEST_F(WebStateCommandsTest, UpdateStateWithNothingToAskEndsOnTheFirstPageWithoutRefresh) {
  // update-state stored an empty, headline-less event on every request.
  made("Bob", kFuture);
  const CgiAnswer a = run("update-state", "confirm=true");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.headers, (std::vector<std::string>{"Content-Type: text/html; charset=UTF-8"}));
  EXPECT_EQ(a.page, pageHead("update-state") + kCalculating + kAllAsked +
                        pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", kRoot));
  // The cycle's own event carries nothing, so it is not stored.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "1\n");
}

TEST_F(WebStateCommandsTest, UpdateStateAsksCompetencyThenAppliesTheAnswerAndEnds) {
  made("Bob", kFuture);
  Assassin* ann = made("Ann", kPast);
  const CgiAnswer asked = run("update-state", "confirm=true");
  ASSERT_EQ(asked.status, 0) << asked.err << asked.page;
  const std::string form =
      "<p>\n   Plugins have questions to ask:\n</p>\n"
      "<form action='umpire.cgi?update-state' method='post'>\n"
      "<table>\n"
      "   <tr>\n"
      "      <td>Make Ann Incompetent?</td>\n"
      "      <td><input type='checkbox' name='::competency/Check/0' checked='checked' /></td>\n"
      "   </tr>\n"
      "   <tr>\n"
      "      <td colspan='2' style='text-align:center;'>\n"
      "         <input type=\"hidden\" name=\"event\" value=\"__::oxmere.Event(0)\" />\n"
      "         <input type=\"hidden\" name=\"pass\" value=\"true\" />\n"
      "         <input type=\"hidden\" name=\"::competency/Asked/0\" value=\"Check:Make Ann "
      "Incompetent?\" />\n"
      "         <input type=\"hidden\" name=\"::competency/About/0\" value=\"" +
      ref(ann) +
      "\" />\n"
      "         <input type='submit' name='submit' value='Submit' />\n"
      "      </td>\n"
      "   </tr>\n"
      "</table>\n"
      "</form>\n";
  EXPECT_EQ(asked.page,
            pageHead("update-state") + kCalculating + form +
                pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", kRoot));
  EXPECT_EQ(xmlProblems(asked.page), "");
  EXPECT_EQ(madeIncompetent(), "NULL\n");
  // Asking attached nothing, so no event was stored.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "2\n");

  const CgiAnswer answered = post(FormFields(asked.page));
  ASSERT_EQ(answered.status, 0) << answered.err << answered.page;
  EXPECT_NE(answered.page.find(kCalculating + kAllAsked), std::string::npos) << answered.page;
  EXPECT_EQ(madeIncompetent(), std::to_string(ann->getAid()) + "\n");
  // The answer's change is on the cycle's own event: active, invisible, at the time.
  EXPECT_EQ(sql("SELECT e.active, e.visible, e.headline FROM " + t("_events") + " e JOIN " +
                t("_statechanges") + " s ON s.event = e.eid WHERE s.value = 'false'"),
            "1\t0\t\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "3\n");

  // Ann is incompetent now: nothing is left to ask.
  const CgiAnswer again = run("update-state", "confirm=true");
  EXPECT_NE(again.page.find(kCalculating + kAllAsked), std::string::npos) << again.page;
}

TEST_F(WebStateCommandsTest, AnswersToQuestionsAskedAgainUnchangedAreUsedWhenTheGameChanges) {
  // update-state could not finish while the game was busy: any change elsewhere
  // threw every answer away and asked all the questions again. (Before that, a
  // deadline passing meanwhile shifted the answers onto other assassins.)
  Assassin* bob = made("Bob", kFuture);
  Assassin* ann = made("Ann", kPast);
  Assassin* cat = made("Cat", kPast);
  const CgiAnswer asked = run("update-state", "confirm=true");
  FormFields form(asked.page);
  ASSERT_EQ(form.get("::competency/About/0"), ref(ann)) << asked.page;
  ASSERT_EQ(form.get("::competency/About/1"), ref(cat)) << asked.page;

  // Meanwhile Bob's deadline passes and Cat is renamed, which changes her question.
  auto* e = new Event();
  e->setEventTime(kLater);
  e->setActive(true);
  e->addStateChange(new PluginStateChange(bob, "competency", "competency", std::to_string(kPast)));
  testsupport::commitRecords();
  sql("UPDATE " + t("_players") + " SET name = 'Cathy' WHERE name = 'Cat'");

  const CgiAnswer changed = post(form);
  ASSERT_EQ(changed.status, 0) << changed.err << changed.page;
  EXPECT_NE(changed.page.find(kCalculating +
                              "<p>\n   The game changed after these questions were asked: 1 of 2 "
                              "answers were used, and any question that is new or changed is "
                              "asked again.\n</p>\n<p>\n   Plugins have questions to ask:\n</p>\n"),
            std::string::npos)
      << changed.page;
  EXPECT_EQ(madeIncompetent(), std::to_string(ann->getAid()) + "\n");

  // Only the new and the changed question are asked again: Bob's, then Cathy's.
  FormFields now(changed.page);
  EXPECT_EQ(now.get("::competency/About/0"), ref(bob));
  EXPECT_EQ(now.get("::competency/Asked/0"), "Check:Make Bob Incompetent?");
  EXPECT_EQ(now.get("::competency/About/1"), ref(cat));
  EXPECT_EQ(now.get("::competency/Asked/1"), "Check:Make Cathy Incompetent?");
  EXPECT_FALSE(now.has("::competency/About/2"));
  now.remove("::competency/Check/0");
  const CgiAnswer answered = post(now);
  EXPECT_NE(answered.page.find(kCalculating + kAllAsked), std::string::npos) << answered.page;
  EXPECT_EQ(madeIncompetent(),
            std::to_string(ann->getAid()) + ";" + std::to_string(cat->getAid()) + "\n");
}

TEST_F(WebStateCommandsTest, AtGameSizeOnlyNewQuestionsAreAskedAgainWhileOthersChangeTheGame) {
  std::vector<Assassin*> late;
  for (int i = 0; i < 40; ++i) late.push_back(made("Late" + std::to_string(i), kPast));
  std::vector<Assassin*> soon;
  for (int i = 0; i < 3; ++i) soon.push_back(made("Soon" + std::to_string(i), kFuture));
  const CgiAnswer asked = run("update-state", "confirm=true");
  FormFields form(asked.page);
  ASSERT_TRUE(form.has("::competency/About/39")) << asked.page;
  ASSERT_FALSE(form.has("::competency/About/40")) << asked.page;

  // Meanwhile three more deadlines pass, and another run makes two of the forty
  // incompetent itself.
  auto* e = new Event();
  e->setEventTime(kLater);
  e->setActive(true);
  for (Assassin* a : soon)
    e->addStateChange(new PluginStateChange(a, "competency", "competency", std::to_string(kPast)));
  for (Assassin* a : {late[5], late[17]})
    e->addStateChange(new PluginStateChange(a, "competency", "competent", "false"));
  testsupport::commitRecords();

  const CgiAnswer changed = post(form);
  ASSERT_EQ(changed.status, 0) << changed.err << changed.page;
  EXPECT_NE(changed.page.find("<p>\n   The game changed after these questions were asked: 38 of "
                              "40 answers were used"),
            std::string::npos)
      << changed.page;
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT assassin) FROM " + t("_statechanges") +
                " WHERE field = 'competent' AND value = 'false'"),
            "40\n");
  FormFields now(changed.page);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(now.get("::competency/About/" + std::to_string(i)), ref(soon[i]));
  EXPECT_FALSE(now.has("::competency/About/3"));

  const CgiAnswer answered = post(now);
  EXPECT_NE(answered.page.find(kCalculating + kAllAsked), std::string::npos) << answered.page;
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT assassin) FROM " + t("_statechanges") +
                " WHERE field = 'competent' AND value = 'false'"),
            "43\n");
}

// The targets plugin as the set-up page proposes it, "Tuttifrutti", while its
// changes and fields carry "tuttifrutti". It prints its progress into the page.
class TargetsUpdateStateTest : public WebStateCommandsTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"Tuttifrutti\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>";
  }
};

TEST_F(TargetsUpdateStateTest, ProposalsAreDrawnAgainFromTheCarriedSeedAndStoredAsShown) {
  // The answering request drew new proposals, so the umpire's answers were read
  // against other hunters than the ones shown. The plugin is configured as
  // "Tuttifrutti" and its fields carry "tuttifrutti": the seed must still reach it.
  std::vector<Assassin*> players;
  for (int i = 0; i < 8; ++i) players.push_back(made("P" + std::to_string(i), std::nullopt, 8 - i));
  const CgiAnswer asked = run("update-state", "confirm=true");
  ASSERT_EQ(asked.status, 0) << asked.err << asked.page;
  // The first allocation's seed lines go neither into the page (where they stood
  // unescaped before the questions) nor into the server's error log (where they
  // stood as debug lines among its errors).
  EXPECT_EQ(asked.page.find("Is Initial"), std::string::npos) << asked.page;
  EXPECT_EQ(asked.err.find("Is Initial"), std::string::npos) << asked.err;
  EXPECT_EQ(asked.err.find("P0 "), std::string::npos) << asked.err;
  FormFields form(asked.page);
  ASSERT_TRUE(form.has("::tuttifrutti/Seed")) << asked.page;
  int links = 0;
  while (form.has("::tuttifrutti/Option/" + std::to_string(links))) ++links;
  ASSERT_GE(links, 8) << asked.page;

  // Candidates are everyone in use, living first, by assassin: index k is players[k].
  std::set<std::string> shown;
  for (int i = 0; i < links; ++i) {
    const std::string index = std::to_string(i);
    const std::string hunter = form.get("::tuttifrutti/About/" + index);
    const int chosen = std::stoi(form.get("::tuttifrutti/Option/" + index));
    shown.insert(hunter + ">" + ref(players[static_cast<size_t>(chosen)]));
  }
  ASSERT_EQ(shown.size(), static_cast<size_t>(links));

  // A posted round that no longer matches shows the questions drawn again, from
  // the same seed over the same state: the same proposals.
  // The proposals depend on one another, so one changed question leaves every
  // answer of the round unused.
  FormFields stale = form;
  stale.set("::tuttifrutti/About/0", ref(players[7]));
  const CgiAnswer redrawn = post(stale);
  ASSERT_NE(redrawn.page.find("<p>\n   The game changed after these questions were asked: 0 of " +
                              std::to_string(links) + " answers were used"),
            std::string::npos)
      << redrawn.page;
  FormFields again(redrawn.page);
  for (int i = 0; i <= links; ++i) {
    SCOPED_TRACE(i);
    for (const char* part : {"Option", "About", "Asked", "Options"}) {
      const std::string name = "::tuttifrutti/" + std::string(part) + "/" + std::to_string(i);
      EXPECT_EQ(again.has(name), form.has(name)) << name;
      EXPECT_EQ(again.get(name), form.get(name)) << name;
    }
  }
  EXPECT_EQ(again.get("::tuttifrutti/Seed"), form.get("::tuttifrutti/Seed"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE field = 'entarget'"), "0\n");

  const CgiAnswer answered = post(form);
  ASSERT_EQ(answered.status, 0) << answered.err << answered.page;
  EXPECT_EQ(answered.page.find("The game changed"), std::string::npos) << answered.page;
  EXPECT_NE(answered.page.find(kAllAsked), std::string::npos) << answered.page;
  std::set<std::string> stored;
  std::string rows =
      sql("SELECT assassin, value FROM " + t("_statechanges") + " WHERE field = 'entarget'");
  for (size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string row = rows.substr(at, end - at);
    const size_t tab = row.find('\t');
    stored.insert("__::oxmere.Assassin(" + row.substr(0, tab) + ")>" + row.substr(tab + 1));
  }
  EXPECT_EQ(stored, shown);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE field = 'hasnewtargets'"),
            std::to_string(links) + "\n");
}

// One block of the cycles below a test (ReplayGame::kCyclesPerBlock).
class TargetsUpdateStateCyclesTest : public TargetsUpdateStateTest,
                                     public ::testing::WithParamInterface<int> {};

TEST_P(TargetsUpdateStateCyclesTest, EveryAnswerIsUsedInCyclesOverADeathAndResurrectionInOneEvent) {
  // "The game changed after these questions were asked" though nothing had: the
  // replay took a death and the resurrection of one event in the server's order,
  // which moved with each row the asking request stored, and an assassin given
  // itself as a target counted as its own hunter until the asking request stored
  // the drop. Either way the answering request drew other proposals.
  std::vector<Assassin*> in;
  for (int i = 0; i < 8; ++i) in.push_back(made("P" + std::to_string(i), std::nullopt, 8 - i));
  testsupport::ReplayGame game(in, kMade + 3600000, kLater);
  game.restateBefore(GetParam());
  for (int cycle = GetParam(); cycle < GetParam() + testsupport::ReplayGame::kCyclesPerBlock;
       ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    game.restate(cycle);
    const testsupport::ReplayGame::Marks marks = testsupport::ReplayGame::marks();
    const CgiAnswer asked = run("update-state", "confirm=true");
    FormFields form(asked.page);
    ASSERT_TRUE(form.has("::tuttifrutti/Seed")) << asked.page;
    // Candidates are everyone in use, living first, by assassin: index k is in[k].
    std::vector<std::string> shown;
    for (int i = 0; form.has("::tuttifrutti/Option/" + std::to_string(i)); ++i) {
      const std::string hunter =
          testsupport::ReplayGame::aidOf(form.get("::tuttifrutti/About/" + std::to_string(i)));
      const int chosen = std::stoi(form.get("::tuttifrutti/Option/" + std::to_string(i)));
      shown.push_back(hunter + ">" + std::to_string(in.at(static_cast<size_t>(chosen))->getAid()));
    }
    ASSERT_FALSE(shown.empty()) << asked.page;

    const CgiAnswer answered = post(form);
    ASSERT_EQ(answered.status, 0) << answered.err << answered.page;
    EXPECT_EQ(answered.page.find("The game changed"), std::string::npos) << answered.page;
    EXPECT_NE(answered.page.find(kAllAsked), std::string::npos) << answered.page;
    EXPECT_EQ(testsupport::ReplayGame::storedLinks(marks), shown);
    EXPECT_EQ(testsupport::ReplayGame::storedMarkers(marks), static_cast<int>(shown.size()));
    testsupport::ReplayGame::takeBack(marks);
    if (HasFailure()) break;
  }
}
INSTANTIATE_TEST_SUITE_P(Blocks, TargetsUpdateStateCyclesTest,
                         ::testing::Range(0, testsupport::ReplayGame::kCycles,
                                          testsupport::ReplayGame::kCyclesPerBlock),
                         testsupport::ReplayGame::blockName);

TEST_F(WebStateCommandsTest, DumpStateListsEveryAssassinsPropertiesAndPseudonyms) {
  Assassin* bob = made("Bob", kFuture);
  made("Cat", std::nullopt);
  auto* p = new Pseudonym();
  p->setAssassin(bob);
  p->setValue("Night <Owl>");
  auto* e = new Event();
  e->setEventTime(kLater);
  e->setActive(true);
  e->addStateChange(new PseudonymGain(bob, p));
  testsupport::commitRecords();

  const CgiAnswer a = run("dump-state");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  auto head = [](const std::string& name) {
    return "<h3>Assassin played by " + name +
           "</h3>\n<table>\n<thead>\n  <tr><td colspan='3'>Properties</td></tr>\n  <tr>\n"
           "     <td>Plugin</td>\n     <td>Field</td>\n     <td>Value</td>\n  </tr>\n</thead>\n"
           "<tbody>\n";
  };
  auto row = [](const std::string& plugin, const std::string& field, const std::string& value) {
    return "  <tr>\n     <td>" + plugin + "</td>\n     <td>" + field + "</td>\n     <td>" + value +
           "</td>\n  </tr>\n";
  };
  auto vanilla = [&](const std::string& name, const std::string& pseudonym) {
    return row("vanilla", "active", "true") + row("vanilla", "address", "Room " + name) +
           row("vanilla", "alive", "true") + row("vanilla", "college", "College " + name) +
           row("vanilla", "email", name + "@example.org") + row("vanilla", "name", name) +
           row("vanilla", "notes", "") +
           (pseudonym.empty() ? "" : row("vanilla", "pseudonym", pseudonym)) +
           row("vanilla", "waterstatus", "Full Water");
  };
  const std::string expected =
      head("Bob") + row("competency", "competency", std::to_string(kFuture)) +
      row("competency", "competent", "true") + vanilla("Bob", "Night &lt;Owl&gt;") +
      "</tbody>\n</table>\n<h4>Pseudonyms:</h4>\n<ul>\n   <li>Night &lt;Owl&gt;</li>\n</ul>\n" +
      head("Cat") + vanilla("Cat", "") + "</tbody>\n</table>\n<h4>Pseudonyms:</h4>\n<ul>\n</ul>\n";
  EXPECT_EQ(a.page, pageHead("dump-state") + expected +
                        pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", kRoot));
  EXPECT_EQ(xmlProblems(a.page), "");
}

}  // namespace
}  // namespace oxmere
