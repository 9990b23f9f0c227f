#include "rules/tuttifrutti/Tuttifrutti.h"

#include <gtest/gtest.h>

#include "exceptions/NumberFormatException.h"
#include "publish/MailBatch.h"
#include "state/StateBuilder.h"
#include "support/PluginGame.h"

namespace oxmere::tuttifrutti {
namespace {

using testsupport::commitRecords;

class TuttifruttiTest : public testsupport::PluginGameTest {
 protected:
  // Configured under another name: properties still live under "tuttifrutti".
  std::string extraConfigXml() override {
    return "<plugin name=\"targets\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>";
  }
  void SetUp() override {
    PluginGameTest::SetUp();
    if (IsSkipped()) return;
    Tools::setNowTime(int64_t{100000});
  }
  TargettingPlugin* targets() { return dynamic_cast<TargettingPlugin*>(plugin("targets")); }
  // An active assassin taking part with the seed.
  Assassin* player(const std::string& name, int seed, bool inUse = true) {
    Assassin* a = newAssassin(name);
    Event* e = newEvent(1000);
    e->addStateChange(new AssassinActivation(a));
    set(e, a, "tuttifrutti", "seed", std::to_string(seed));
    set(e, a, "tuttifrutti", "in use", inUse ? "true" : "false");
    return a;
  }
  void link(int64_t time, Assassin* hunter, Assassin* target) {
    newEvent(time)->addStateChange(
        new PluginStateChange(hunter, "tuttifrutti", "entarget", target));
  }
  static std::string name(const AssassinViewer& a) { return a.getPlayerViewer()->getName(); }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& a : targets()->buildState(everyone())->getAssassinList())
      out.push_back(name(a));
    return out;
  }
  std::string dumpdot() {
    return captured([this] { targets()->getCommands().at("dump-dot")->command(plugins, {}, 0); });
  }
};

TEST_F(TuttifruttiTest, RegisteredWithDescriptionAndNoSettings) {
  const PluginClass* c = PluginRegistry::find("oxmere.tuttifrutti.Tuttifrutti");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getDescription(), "Assign targets to each assassin and reassign on death.");
  EXPECT_EQ(c->getConfigProperties, nullptr);
  EXPECT_EQ(targets()->getPluginName(), "tuttifrutti");
}

TEST_F(TuttifruttiTest, NewAssassinQuestionsAndAnswers) {
  Assassin* a = newAssassin("Ann");
  Event* e = newEvent(1000);
  QuestionList q = targets()->getQuestions(a->getAssassinViewer(), {});
  EXPECT_EQ(describe(q), "Seed value [0];Use targetting? [yes]");
  std::dynamic_pointer_cast<TextQuestion>(q[0])->setAnswer("+0042");
  std::dynamic_pointer_cast<YesNoQuestion>(q[1])->setAnswer(true);
  targets()->returnQuestions(a->getAssassinViewer(), e->getEventViewer(), {}, q);
  EXPECT_EQ(changesOf(e), "Ann tuttifrutti/seed=42;Ann tuttifrutti/in use=true");

  Event* bad = newEvent(1000);
  std::dynamic_pointer_cast<TextQuestion>(q[0])->setAnswer("4294967296");
  EXPECT_THROW(targets()->returnQuestions(a->getAssassinViewer(), bad->getEventViewer(), {}, q),
               NumberFormatException);
  EXPECT_EQ(changesOf(bad), "");
}

TEST_F(TuttifruttiTest, FirstUpdateProposesTargetsAndStoresTheAnswers) {
  Assassin* ann = player("Ann", 4);
  Assassin* bob = player("Bob", 9);
  player("Cat", 1);
  player("Dan", 2);
  player("Eve", 5, /*inUse=*/false);
  commitRecords();
  ViewMap states = everyone();
  Event* update = newEvent(100000);
  QuestionList questions;
  std::string out = captured(
      [&] { questions = targets()->updateState(states, {}, update->getEventViewer()).value(); });
  EXPECT_EQ(out, "Is Initial\nBob 9\nAnn 4\nDan 2\nCat 1\n");
  EXPECT_EQ(changesOf(update), "");  // nothing dropped at a first allocation
  ASSERT_FALSE(questions.empty());
  EXPECT_LE(questions.size(), 6u);  // four assassins have six pairs, no mutual links
  std::map<std::string, std::set<std::string>> chosen;
  for (const auto& q : questions) {
    auto option = std::dynamic_pointer_cast<OptionQuestion>(q);
    ASSERT_NE(option, nullptr);
    auto hunter = std::dynamic_pointer_cast<AssassinViewer>(option->getHidden());
    ASSERT_NE(hunter, nullptr);
    EXPECT_EQ(option->getLabel(), "Assign as target for " + name(*hunter));
    // Candidates: those in use, in assassin order.
    std::vector<std::string> candidates;
    for (const auto& o : option->getOptions())
      candidates.push_back(name(*std::dynamic_pointer_cast<AssassinViewer>(
          std::get<std::shared_ptr<CanonicalViewer>>(o))));
    EXPECT_EQ(candidates, (std::vector<std::string>{"Ann", "Bob", "Cat", "Dan"}));
    ASSERT_GE(option->getDefault(), 0);
    EXPECT_NE(candidates[option->getDefault()], name(*hunter));
    option->setAnswer(option->getDefault());
    chosen[name(*hunter)].insert(candidates[option->getDefault()]);
  }
  // The highest seed sits on the first position, which always gets a target.
  EXPECT_FALSE(chosen["Bob"].empty());

  EXPECT_EQ(targets()->updateState(states, questions, update->getEventViewer()), std::nullopt);
  std::string expected;
  for (const auto& [hunter, ts] : chosen)
    for (const auto& t : ts)
      expected += (expected.empty() ? "" : ";") + hunter + " tuttifrutti/entarget=" + t + ";" +
                  hunter + " tuttifrutti/hasnewtargets=";
  // Attached in question order; compare as sets of lines.
  auto split = [](const std::string& s) {
    std::multiset<std::string> out;
    size_t from = 0;
    while (from <= s.size()) {
      size_t to = s.find(';', from);
      if (to == std::string::npos) to = s.size();
      out.insert(s.substr(from, to - from));
      from = to + 1;
    }
    return out;
  };
  EXPECT_EQ(split(changesOf(update)), split(expected));
  commitRecords();

  std::string dot = "digraph Targetting {\n";
  for (const auto& [hunter, ts] : chosen)
    for (const auto& t : ts) dot += "\"" + hunter + "\" -> \"" + t + "\";\n";
  EXPECT_EQ(dumpdot(), dot + "}\n");

  // Asked again now that the links are stored: nothing is initial any more.
  Event* again = newEvent(100000);
  out = captured([&] { targets()->updateState(everyone(), {}, again->getEventViewer()); });
  EXPECT_EQ(out, "");
  (void)ann;
  (void)bob;
}

TEST_F(TuttifruttiTest, KillDropsTheVictimAndResurrectionBringsItBackEmpty) {
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  Assassin* cat = player("Cat", 3);
  Assassin* dan = player("Dan", 4);
  link(2000, ann, bob);
  link(2000, bob, cat);
  link(2000, cat, dan);
  link(2000, dan, ann);
  link(2000, ann, cat);
  kill(3000, ann, bob);
  commitRecords();
  ViewMap states = everyone();
  std::unique_ptr<TFAlgorithm> replayed = targets()->buildState(states);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Ann", "Cat", "Dan"}));
  EXPECT_EQ(replayed->getTargets(AssassinViewer(ann)),
            std::vector<AssassinViewer>{AssassinViewer(cat)});
  // The dead keep their own former targets.
  EXPECT_EQ(replayed->getTargets(AssassinViewer(bob)),
            std::vector<AssassinViewer>{AssassinViewer(cat)});

  // Ann, Cat and Dan are all linked already: nothing left to propose, nothing dropped.
  Event* update = newEvent(100000);
  EXPECT_EQ(targets()->updateState(states, {}, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "");

  // Dead candidates come after the living.
  Assassin* eve = player("Eve", 5);
  commitRecords();
  states = everyone();
  QuestionList q = targets()->updateState(states, {}, update->getEventViewer()).value();
  for (const auto& question : q) {
    auto option = std::dynamic_pointer_cast<OptionQuestion>(question);
    auto last = std::get<std::shared_ptr<CanonicalViewer>>(option->getOptions().back());
    EXPECT_EQ(last->getRecord(), bob);
    auto proposed =
        std::get<std::shared_ptr<CanonicalViewer>>(option->getOptions()[option->getDefault()]);
    EXPECT_NE(proposed->getRecord(), bob);
    auto hunter = std::dynamic_pointer_cast<AssassinViewer>(option->getHidden());
    EXPECT_TRUE(hunter->getAssassin() == eve || proposed->getRecord() == eve);
  }
  EXPECT_FALSE(q.empty());

  resurrect(4000, bob);
  commitRecords();
  replayed = targets()->buildState(everyone());
  EXPECT_EQ(listed(), (std::vector<std::string>{"Ann", "Cat", "Dan", "Eve", "Bob"}));
  EXPECT_TRUE(replayed->getTargets(AssassinViewer(bob)).empty());
  EXPECT_FALSE(replayed->getStructure().hasTarget(AssassinViewer(ann), AssassinViewer(bob)));
}

TEST_F(TuttifruttiTest, ResurrectionListsOnlyThoseTakingPartAndOnlyOnce) {
  // Symptom: a resurrection replayed for someone never dead listed them twice, and
  // one for someone not taking part put them among the targets.
  Assassin* ann = player("Ann", 1);
  player("Bob", 2);
  Assassin* eve = player("Eve", 3, /*inUse=*/false);
  resurrect(2000, ann);
  resurrect(2000, eve);
  commitRecords();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Ann", "Bob"}));
  // The update's pending resurrections take the same rule.
  Event* update = newEvent(100000);
  QuestionList q;
  captured([&] { q = targets()->updateState(everyone(), {}, update->getEventViewer()).value(); });
  ASSERT_EQ(q.size(), 1u);  // two assassins: one link, one question
  EXPECT_EQ(std::dynamic_pointer_cast<OptionQuestion>(q[0])->getOptions().size(), 2u);
}

TEST_F(TuttifruttiTest, ADeathAndTheResurrectionAfterItInOneEventAlwaysBringTheVictimBack) {
  // The replay took the changes of one event in the server's order, which moved
  // with every row stored anywhere: the resurrected victim was in the graph or
  // out of it depending on what else the table held.
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  player("Cat", 3);
  Event* kill = newEvent(3000);
  kill->addStateChange(new Death(ann, bob));
  kill->addStateChange(new Resurrection(bob));
  // A busy event: many changes share its time.
  for (int i = 0; i < 30; ++i) set(kill, ann, "tuttifrutti", "seed", "1");
  commitRecords();
  for (int row = 0; row < 20; ++row) {
    SCOPED_TRACE("rows added: " + std::to_string(row));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Ann", "Cat", "Bob"}));
    set(newEvent(2000), bob, "tuttifrutti", "in use", "true");
    commitRecords();
  }
}

TEST_F(TuttifruttiTest, DroppedLinkIsReplayedAndMutualPairDroppedAtUpdate) {
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  link(2000, ann, bob);
  link(2000, bob, ann);
  commitRecords();
  Event* update = newEvent(100000);
  EXPECT_EQ(targets()->updateState(everyone(), {}, update->getEventViewer()), std::nullopt);
  EXPECT_EQ(changesOf(update), "Ann tuttifrutti/detarget=Bob");
  commitRecords();
  EXPECT_EQ(dumpdot(), "digraph Targetting {\n\"Bob\" -> \"Ann\";\n}\n");
}

TEST_F(TuttifruttiTest, AnswerOutsideTheCandidatesStoresNothing) {
  Assassin* ann = player("Ann", 1);
  commitRecords();
  Event* update = newEvent(100000);
  auto q = std::make_shared<OptionQuestion>("Assign as target for Ann",
                                            std::vector<OptionQuestion::Option>{}, -1);
  q->setHiddenView(AssassinViewer(ann));
  q->setAnswer(-1);
  targets()->updateState(everyone(), {q}, update->getEventViewer());
  EXPECT_EQ(changesOf(update), "");
}

TEST_F(TuttifruttiTest, MailNeedClearsOnlyTheAssassinsMarkers) {
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  set(newEvent(2000), ann, "tuttifrutti", "hasnewtargets", "");
  set(newEvent(3000), ann, "tuttifrutti", "hasnewtargets", "");
  set(newEvent(3000), bob, "tuttifrutti", "hasnewtargets", "");
  set(newEvent(200000), bob, "tuttifrutti", "hasnewtargets", "");  // after the acting time
  commitRecords();
  EXPECT_TRUE(targets()->playerNeedsEmail(stateOf(ann)));
  commitRecords();
  EXPECT_FALSE(targets()->playerNeedsEmail(stateOf(ann)));
  EXPECT_EQ(testsupport::rows("SELECT COUNT(*) AS c1 FROM " + testsupport::T("_statechanges") +
                                  " WHERE field = 'hasnewtargets'",
                              1),
            "2");
}

TEST_F(TuttifruttiTest, MailTextListsLivingTargets) {
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  Assassin* cat = player("Cat", 3);
  Assassin* dan = player("Dan", 4, /*inUse=*/false);
  link(2000, ann, bob);
  link(2000, ann, cat);
  link(2000, cat, bob);
  kill(3000, ann, bob);
  commitRecords();
  ViewMap states = everyone();
  EXPECT_EQ(targets()->generateEmail(stateOf(ann), states),
            "Your targets are:\n\n"
            "Name: Cat\nCollege: College of Cat\nAddress: Cat's Room\n"
            "Water Weapons Status: Full Water\nNotes: Notes on Cat\n\n");
  EXPECT_EQ(targets()->generateEmail(stateOf(cat), states), "Your targets are:\n\n");
  EXPECT_EQ(targets()->generateEmail(stateOf(dan), states), std::nullopt);
  EXPECT_EQ(dumpdot(), "digraph Targetting {\n\"Ann\" -> \"Cat\";\n}\n");
}

TEST_F(TuttifruttiTest, MailRunSharesItsReplayAndMarkersWithinTheRunOnly) {
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  Assassin* cat = player("Cat", 3);
  link(2000, ann, bob);
  link(2000, bob, cat);
  set(newEvent(3000), bob, "tuttifrutti", "hasnewtargets", "");
  set(newEvent(3000), cat, "tuttifrutti", "hasnewtargets", "");
  commitRecords();
  PluginMap only;
  only.put("targets", targets());
  auto mailTo = [](const std::string& batch) {
    std::string out;
    for (size_t at = batch.find("RCPT TO:"); at != std::string::npos;
         at = batch.find("RCPT TO:", at + 1))
      out += batch.substr(at + 8, batch.find('\n', at) - at - 8) + ";";
    return out;
  };
  // The markers are read once for the whole run, yet each mail goes to its own owner.
  std::string batch = MailBatch::compose(StateBuilder().buildStateAtTime(100000), only, false, "");
  EXPECT_EQ(mailTo(batch), "Bob@example.org;Cat@example.org;");
  EXPECT_NE(batch.find("Name: Cat\n"), std::string::npos);
  commitRecords();
  EXPECT_EQ(testsupport::rows("SELECT COUNT(*) AS c1 FROM " + testsupport::T("_statechanges") +
                                  " WHERE field = 'hasnewtargets'",
                              1),
            "0");

  // A later run in the same process replays afresh: Ann's new target shows.
  link(4000, ann, cat);
  commitRecords();
  batch = MailBatch::compose(StateBuilder().buildStateAtTime(100000), only, true, "");
  const size_t annAt = batch.find("RCPT TO:Ann@example.org");
  ASSERT_NE(annAt, std::string::npos);
  const std::string annMail = batch.substr(annAt, batch.find("\n.\n", annAt) - annAt);
  EXPECT_NE(annMail.find("Name: Bob\n"), std::string::npos) << annMail;
  EXPECT_NE(annMail.find("Name: Cat\n"), std::string::npos) << annMail;
}

TEST_F(TuttifruttiTest, AMailRunReplayingTheBuildsReadTellsWhatTheServersRowsTell) {
  // A mail run replays the changes the state build has read instead of asking the
  // server for them again. Which changes count and in what order decide the
  // targets: those of inactive events, and those of one time in id order.
  Assassin* ann = player("Ann", 1);
  Assassin* bob = player("Bob", 2);
  Assassin* cat = player("Cat", 3);
  Assassin* dan = player("Dan", 4);
  Assassin* eve = player("Eve", 5);
  link(2000, ann, bob);
  link(2000, ann, cat);
  link(2000, bob, dan);
  // Bob dies and comes back in one event: back in the graph, with no targets.
  Event* back = newEvent(3000);
  back->addStateChange(new Death(ann, bob));
  back->addStateChange(new Resurrection(bob));
  // Two events of one time, the later event holding the earlier change: Cat's
  // link to Eve is dropped, then given.
  Event* earlier = newEvent(4000);
  set(earlier, ann, "tuttifrutti", "seed", "1");
  commitRecords();
  newEvent(4000)->addStateChange(new PluginStateChange(cat, "tuttifrutti", "detarget", eve));
  commitRecords();
  earlier->addStateChange(new PluginStateChange(cat, "tuttifrutti", "entarget", eve));
  // Counted though its event is inactive.
  newEvent(5000, false)->addStateChange(new PluginStateChange(dan, "tuttifrutti", "entarget", ann));
  set(newEvent(6000), cat, "tuttifrutti", "hasnewtargets", "");
  set(newEvent(6000, false), dan, "tuttifrutti", "hasnewtargets", "");
  commitRecords();

  PluginMap only;
  only.put("targets", targets());
  // Recipient: target names, for each message.
  auto told = [](const std::string& batch) {
    std::string out;
    for (size_t at = batch.find("RCPT TO:"); at != std::string::npos;) {
      const size_t next = batch.find("RCPT TO:", at + 1);
      const std::string message = batch.substr(at, next - at);
      out += message.substr(8, message.find('@') - 8) + ":";
      for (size_t name = message.find("\nName: "); name != std::string::npos;
           name = message.find("\nName: ", name + 1))
        out += message.substr(name + 7, message.find('\n', name + 1) - name - 7) + ",";
      out += " ";
      at = next;
    }
    return out;
  };
  StateBuilder builder;
  const StateMap states = builder.buildStateAtTime(100000);
  ASSERT_NE(builder.getChangesRead(), nullptr);
  const std::string fromRead = MailBatch::compose(states, only, true, "", builder.getChangesRead());
  EXPECT_EQ(told(fromRead), "Ann:Cat, Bob: Cat:Eve, Dan:Ann, Eve: ");
  EXPECT_EQ(fromRead, MailBatch::compose(states, only, true, ""));

  // Unforced, the markers come from the same read, inactive events' too.
  EXPECT_EQ(told(MailBatch::compose(states, only, false, "", builder.getChangesRead())),
            "Cat:Eve, Dan:Ann, ");
  commitRecords();
  EXPECT_EQ(testsupport::rows("SELECT COUNT(*) AS c1 FROM " + testsupport::T("_statechanges") +
                                  " WHERE field = 'hasnewtargets'",
                              1),
            "0");
}

TEST_F(TuttifruttiTest, DumpDotEscapesQuotesAndBackslashesInNames) {
  // Symptom: a name with a quote was written as it is and broke the graph.
  Assassin* ann = player("Ann \"Ace\"", 1);
  Assassin* bob = player("Bob\\", 2);
  link(2000, ann, bob);
  commitRecords();
  EXPECT_EQ(dumpdot(), "digraph Targetting {\n\"Ann \\\"Ace\\\"\" -> \"Bob\\\\\";\n}\n");
}

TEST_F(TuttifruttiTest, DumpDotWithNobodyTakingPart) {
  player("Ann", 1, false);
  commitRecords();
  EXPECT_EQ(dumpdot(), "digraph Targetting {\n}\n");
}

TEST_F(TuttifruttiTest, AskingAgainWithTheSeedHandedBackProposesTheSameTargets) {
  for (int i = 0; i < 8; ++i) player("P" + std::to_string(i), 8 - i);
  commitRecords();
  // Each question as "hunter>proposed".
  auto ask = [this] {
    std::vector<std::string> proposals;
    captured([&] {
      const std::optional<QuestionList> asked =
          targets()->updateState(everyone(), {}, newEvent(100000)->getEventViewer());
      ASSERT_TRUE(asked);
      for (const auto& q : *asked) {
        auto option = std::dynamic_pointer_cast<OptionQuestion>(q);
        proposals.push_back(option->getLabel() + ">" + std::to_string(option->getDefault()));
      }
    });
    return proposals;
  };
  const std::vector<std::string> first = ask();
  const std::optional<int64_t> seed = targets()->getQuestionSeed();
  ASSERT_TRUE(seed);
  // Without the seed every asking call draws afresh (the drawn seeds differ).
  ask();
  EXPECT_NE(targets()->getQuestionSeed(), seed);
  targets()->setQuestionSeed(*seed);
  EXPECT_EQ(ask(), first);
  EXPECT_EQ(targets()->getQuestionSeed(), seed);
}

}  // namespace
}  // namespace oxmere::tuttifrutti
