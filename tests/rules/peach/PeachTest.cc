#include "rules/peach/Peach.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/Clock.h"
#include "cgi/ScriptedCGI.h"
#include "exceptions/AssassinSQLException.h"
#include "plugin/WebRequestState.h"
#include "support/PluginGame.h"

namespace oxmere::peach {
namespace {

using testsupport::commitRecords;

// Bytes handed out in order, four per draw; the script must not run dry.
std::deque<uint8_t> script;
std::vector<uint8_t> scriptedBytes(size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(script.front());
    script.pop_front();
  }
  return bytes;
}
// The four bytes of a 32-bit draw, low byte first.
void draw(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) script.push_back((value >> shift) & 0xFF);
}

// A connector whose password changes are all refused, as the database does when it fails.
class RefusingConnector : public PluginConnector {
 public:
  bool updateAuthenticationDetails(const std::string&, const std::string&) override {
    return false;
  }
};

class PeachTest : public testsupport::PluginGameTest {
 protected:
  void SetUp() override {
    PluginGameTest::SetUp();
    // The mail flags are filed at the wall-clock time; act after it to see them.
    Tools::setNowTime(Clock::currentTimeMillis() + 86400000);
  }
  std::string extraConfigXml() override {
    return "<plugin name=\"pw\" class=\"oxmere.peach.Peach\"></plugin>";
  }
  Peach* peach() { return dynamic_cast<Peach*>(plugin("pw")); }

  Assassin* withPassword(const std::string& name, const std::string& password) {
    Assassin* a = activeAssassin(name);
    a->getPlayer()->setPassword(password);
    return a;
  }
  // "Name haspw=value" per stored flag, in the order filed.
  std::string flags() {
    return testsupport::rows("SELECT p.name c1, s.value c2 FROM " +
                                 testsupport::T("_statechanges") + " s JOIN " +
                                 testsupport::T("_assassins") + " a ON a.aid = s.assassin JOIN " +
                                 testsupport::T("_players") +
                                 " p ON p.pid = a.pid WHERE s.pluginName = 'pw' AND s.field = "
                                 "'haspw' ORDER BY s.scid",
                             2);
  }
  std::string passwordOf(const std::string& name) {
    return testsupport::rows(
        "SELECT password c1 FROM " + testsupport::T("_players") + " WHERE name = '" + name + "'",
        1);
  }
};

TEST_F(PeachTest, RandomPasswordsAreDrawnEvenlyFromTheSystemSource) {
  // Symptom: passwords came from a generator seeded with the clock, so one
  // password gave away the others, and folding draws onto 62 letters favoured some.
  script.clear();
  draw(0);
  // 62 * 69273666 = 0xFFFFFFFC: from there on a draw is thrown away.
  draw(0xFFFFFFFC);
  draw(0xFFFFFFFB);
  draw(62 * 1000 + 27);
  Peach* pw = peach();
  pw->rnd = &scriptedBytes;
  EXPECT_EQ(pw->getRandPass(3), "a9B");
  EXPECT_TRUE(script.empty());
  pw->rnd = &secureRandomBytes;

  // From the system: the alphabet only, every letter reachable.
  std::string seen;
  for (int i = 0; i < 200; ++i) seen += pw->getRandPass(Peach::kWebLength);
  EXPECT_EQ(seen.size(), 1600u);
  EXPECT_EQ(seen.find_first_not_of(Peach::pwd_chars), std::string::npos);
  EXPECT_NE(pw->getRandPass(Peach::kConsoleLength), pw->getRandPass(Peach::kConsoleLength));
}

TEST_F(PeachTest, PasswordMailSaysNewOnceThenRepeatsThePassword) {
  EXPECT_EQ(PluginRegistry::find("oxmere.peach.Peach")->getDescription(),
            "CGI password management.");
  Assassin* ann = withPassword("Ann", "s3cret");
  Assassin* bob = withPassword("Bob", "");
  commitRecords();
  EXPECT_TRUE(peach()->playerNeedsEmail(stateOf(ann)));
  EXPECT_EQ(peach()->generateEmail(stateOf(ann), everyone()),
            "Your NEW password for logging in to the Vantrel is `s3cret'. Be careful that this "
            "password is case-sensitive.");
  // No password: no text, but flagged as mailed all the same.
  EXPECT_EQ(peach()->generateEmail(stateOf(bob), everyone()), "");
  commitRecords();
  EXPECT_EQ(flags(), "Ann|true;Bob|true");
  EXPECT_FALSE(peach()->playerNeedsEmail(stateOf(ann)));
  EXPECT_EQ(peach()->generateEmail(stateOf(ann), everyone()),
            "Your password for logging in to the Vantrel is `s3cret'. Be careful that this "
            "password is case-sensitive.");
  commitRecords();
  EXPECT_EQ(flags(), "Ann|true;Bob|true");
}

TEST_F(PeachTest, FindAssassinPrefersTheLivingActiveOneAndFallsBackToAnyOther) {
  // Ann's first assassin is dead, her second alive; Bob's only one is dead.
  Assassin* annDead = activeAssassin("Ann");
  Assassin* annAlive = new Assassin();
  annAlive->setPlayer(annDead->getPlayer());
  newEvent(1000)->addStateChange(new AssassinActivation(annAlive));
  Assassin* bob = activeAssassin("Bob");
  kill(2000, bob, annDead);
  kill(3000, annAlive, bob);
  commitRecords();
  EXPECT_EQ(peach()->findAssassin("Ann@example.org"), AssassinViewer(annAlive));
  EXPECT_EQ(peach()->findAssassin(bob->getPlayer()->getPlayerViewer()), AssassinViewer(bob));
  // The address is matched exactly.
  EXPECT_EQ(peach()->findAssassin("ann@example.org"), std::nullopt);
  EXPECT_EQ(peach()->findAssassin("nobody@example.org"), std::nullopt);
  peach()->markForMail(std::nullopt);
  peach()->markForMail(AssassinViewer(bob));
  commitRecords();
  EXPECT_EQ(flags(), "Bob|false");
}

TEST_F(PeachTest, IssuePasswordsFlagsOnlyPlayersWhosePasswordWasStored) {
  // Symptom: when storing a password failed the player was still flagged, and the
  // next mail sent the old (empty) password as NEW.
  withPassword("Ann", "");
  commitRecords();
  Peach* pw = peach();
  pw->setPluginConnector(new RefusingConnector());
  captured([&] { pw->issuepws({}); });
  commitRecords();
  EXPECT_EQ(flags(), "");
  EXPECT_EQ(passwordOf("Ann"), "");
}

TEST_F(PeachTest, IssuePasswordsGivesNinetoThoseWithoutAndLeavesTheOthers) {
  withPassword("Ann", "kept");
  withPassword("Bob", "");
  withPassword("Cat", "");
  // A player without an assassin gets a password but no flag.
  auto* dan = new Player();
  dan->setName("Dan");
  dan->setEmail("Dan@example.org");
  commitRecords();
  // The line says what the commit has stored, so it comes with the commit.
  EXPECT_EQ(captured([&] {
              peach()->issuepws({});
              commitRecords();
            }),
            "All players with unset passwords have been issued passwords.\n");
  EXPECT_EQ(passwordOf("Ann"), "kept");
  for (const char* name : {"Bob", "Cat", "Dan"}) {
    SCOPED_TRACE(name);
    const std::string issued = passwordOf(name);
    EXPECT_EQ(issued.size(), 9u);
    EXPECT_EQ(issued.find_first_not_of(Peach::pwd_chars), std::string::npos);
  }
  EXPECT_EQ(flags(), "Bob|false;Cat|false");
}

TEST_F(PeachTest, PasswordsAndTheirMailFlagsAreStoredTogetherOrNotAtAll) {
  // Symptom: a run cut short during issue-passwords left passwords changed with no
  // mail flag (9 of 23 stored, none ever mailed): each password was written at
  // once, the flags only by the final commit.
  const std::vector<std::string> names = {"Ann", "Bob", "Cat", "Dan", "Eve"};
  std::vector<Assassin*> assassins;
  for (const std::string& name : names) assassins.push_back(withPassword(name, ""));
  commitRecords();
  const std::string none = "Ann|;Bob|;Cat|;Dan|;Eve|";
  const auto passwords = [] {
    return testsupport::rows(
        "SELECT name c1, password c2 FROM " + testsupport::T("_players") + " ORDER BY pid", 2);
  };
  captured([&] { peach()->issuepws({}); });
  brackle::cgi::ScriptedCGI page;
  WebRequestState::setRootUser(std::string("umpire@example.org"));
  WebRequestState::authuser = "umpire@example.org";
  const std::shared_ptr<Viewer> ann =
      std::make_shared<PlayerViewer>(assassins[0]->getPlayer()->getPlayerViewer());
  peach()->setpw(page, {{"submit", std::string("Random Password")}, {"newuser", ann}});
  // A run killed now has stored nothing.
  EXPECT_EQ(passwords(), none);
  EXPECT_EQ(flags(), "");
  // The final commit fails after the players were written (the flags' table is
  // gone): it takes the passwords back with it.
  testsupport::sql("RENAME TABLE " + testsupport::T("_statechanges") + " TO " +
                   testsupport::T("_away"));
  EXPECT_THROW(commitRecords(), AssassinSQLException);
  testsupport::sql("RENAME TABLE " + testsupport::T("_away") + " TO " +
                   testsupport::T("_statechanges"));
  EXPECT_EQ(passwords(), none);
  EXPECT_EQ(flags(), "");
}

TEST_F(PeachTest, UmpireOnlyWebCommandsRefuseAnyoneButTheUmpire) {
  withPassword("Ann", "");
  commitRecords();
  struct Case {
    std::optional<std::string> root;
    std::string user;
    std::string setText, issueText;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Ann@example.org", "   No umpire defined! eek!", "   No umpire defined! eek!"},
      {"umpire@example.org", "Ann@example.org",
       "   You must be the Umpire to set another user's password.",
       "   You must be the Umpire to issue passwords."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setText);
    WebRequestState::setRootUser(c.root);
    WebRequestState::authuser = c.user;
    const ParamMap submitted = {{"submit", std::string("Random Password")}};
    brackle::cgi::ScriptedCGI set, issue;
    peach()->setpw(set, submitted);
    peach()->issuepws(issue, {});
    set.flush();
    issue.flush();
    EXPECT_TRUE(set.written().ends_with("<h3>Set A Password</h3>\n<p>\n" + c.setText + "\n</p>\n"))
        << set.written();
    EXPECT_TRUE(
        issue.written().ends_with("<h3>Issue Passwords</h3>\n<p>\n" + c.issueText + "\n</p>\n"))
        << issue.written();
  }
  commitRecords();
  EXPECT_EQ(passwordOf("Ann"), "");
  EXPECT_EQ(flags(), "");
}

}  // namespace
}  // namespace oxmere::peach
