// The web program's generate-mail and generate-pages run end to end: the real
// umpire.cgi as the server runs it, players made by the console program, and
// stage 3 handing the batch to a private Exim that delivers into files here.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/PageGame.h"
#include "support/Players.h"
#include "support/PrivateExim.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

using testsupport::readFile;

class PublishCommandsTest : public testsupport::PublishingGame<UmpireTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.newsDates = {"8-1-2020 0:00:00"},
            .listPages = {{1, "players"}, {2, "second"}, {4, "never"}},
            .colours = false};
  }

  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(gameDir + "/pages");
    root = cookieHeader(logIn(kRoot, kRootPassword));
    ASSERT_FALSE(root.empty());
  }

  // A player with an active assassin, made by the console program before "now".
  void addPlayer(const testsupport::PlayerDetails& details, bool active = true) {
    std::string answers = testsupport::playerAnswers(details) + (active ? "y\n" : "n\n") + "\ny\n";
    const auto r = testsupport::runProgram({testsupport::builtProgram("vantrel"), "-f", configPath,
                                            "-t", "1-1-2020 12:00:00", "add-player-with-assassin"},
                                           answers, {{"TZ", "UTC"}, {"LC_ALL", "C"}}, gameDir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  testsupport::PlayerDetails full(const std::string& name, const std::string& email,
                                  const std::string& notes = "") {
    return {name, email, "Town", "1 Main St", "No Water", notes};
  }
  // Assassin `victim` dies by the umpire's hand on an invisible event.
  void kill(int victim) {
    sql("INSERT INTO " + t("_events") +
        " (headline, time, modified, active, visible) VALUES ('x', 1577880000000, 0, 1, 0)");
    sql("INSERT INTO " + t("_statechanges") +
        " (class, event, assassin, pluginName, field, processed, value) VALUES ('oxmere.Death', "
        "(SELECT MAX(eid) FROM " +
        t("_events") + "), " + std::to_string(victim) + ", 'vanilla', 'killed-by', 0, " +
        "'__::oxmere.Assassin(" + std::to_string(victim) + ")')");
  }

  // One web request of the umpire's; `fields` is the posted body.
  // The machine's own sendmail is never run: without an agent of the test's,
  // stage 3 runs one that fails.
  CgiAnswer mail(const std::string& fields, const std::map<std::string, std::string>& env = {}) {
    CgiRequest request("generate-mail", fields, root);
    request.env = {{"VANTREL_SENDMAIL", "/bin/false"}};
    for (const auto& [k, v] : env) request.env[k] = v;
    return umpire(request);
  }
  // What a player made by full() reads: the details, then the extra text.
  static std::string letter(const std::string& name, const std::string& notesLine,
                            const std::string& text) {
    return "Your Details:\n"
           "           Name: " +
           name +
           "\n"
           "        Address: 1 Main St\n"
           "        College: Town\n"
           "   Water Status: No Water\n"
           "          Notes: " +
           notesLine + "\n\n" + text + "\n\n";
  }
  // The same as a message of the web batch (already dot-stuffed).
  static std::string messageTo(const std::string& name, const std::string& email,
                               const std::string& notesLine, const std::string& text) {
    return "MAIL FROM:umpire@example.org\nRCPT TO:" + email + "\nDATA\n" + kHeaders +
           letter(name, notesLine, text) + ".\n";
  }
  // The header lines of every message, as the console's batch has them too.
  static constexpr const char* kHeaders =
      "From: umpire@example.org\nSubject: The Ketterby\n"
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n\n";
  static std::string between(const std::string& page, const std::string& from,
                             const std::string& to) {
    const size_t start = page.find(from);
    if (start == std::string::npos) return "<missing " + from + ">";
    const size_t end = page.find(to, start + from.size());
    return page.substr(start + from.size(), end - start - from.size());
  }
  // A private Exim delivering into gameDir/mail/delivered; its sendmail program.
  std::string privateExim() {
    EXPECT_EQ(testsupport::startPrivateExim(gameDir), "");
    return gameDir + "/mail/sendmail";
  }
  // The delivered messages by recipient (the Envelope-to header Exim adds).
  std::map<std::string, std::string> delivered() {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(gameDir + "/mail/delivered/new")) {
      const std::string text = readFile(entry.path());
      const std::string to = between(text, "Envelope-to: ", "\n");
      EXPECT_EQ(found.count(to), 0u) << "two messages for " << to;
      found[to] = text.substr(text.find("\n\n") + 2);  // the body, after the headers
    }
    return found;
  }

  std::string root;  // the umpire's log-in cookie
};

TEST_F(PublishCommandsTest, MailFormProposesANameNoBatchHasHad) {
  // Symptom: a second batch on the same day got the first one's default name, and
  // its ".sent" file replaced the first one's, so the record of the first was lost.
  const auto stamp = [](time_t t) {
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::gmtime(&t));
    return std::string(text);
  };
  // Every name of the coming minute is taken: by a batch, its record of mail
  // flags, or a batch sent.
  const time_t start = std::time(nullptr);
  for (int s = 0; s < 60; s++) {
    const char* kinds[] = {"", ".flags", ".sent"};
    std::ofstream(gameDir + "/email." + stamp(start + s) + kinds[s % 3]) << "MAIL FROM:x\n";
  }
  // Any stage value other than 2 and 3 is the first stage.
  for (const std::string fields : {"", "pass=7"}) {
    SCOPED_TRACE(fields);
    const CgiAnswer a = mail(fields);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.page.find("<h3>Send Emails to Players</h3>\n<p>\n   By default this will email all "
                          "players with outstanding information"),
              std::string::npos)
        << a.page;
    EXPECT_NE(a.page.find("value='Generate Emails'"), std::string::npos);
    const std::string proposed = between(a.page, "name=\"output\" value=\"", "\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(proposed, m, std::regex(R"(email\.(\d{8}-\d{6})(-2)?)")))
        << proposed;
    // The wall clock's date and time, with "-2" once that name was taken.
    EXPECT_GE(m[1].str(), stamp(start));
    EXPECT_EQ(m[2].matched, m[1].str() < stamp(start + 60)) << proposed;
    for (const char* kind : {"", ".flags", ".sent"})
      EXPECT_FALSE(std::filesystem::exists(gameDir + "/" + proposed + kind)) << proposed;
    EXPECT_NE(a.page.find("<input type=\"hidden\" name=\"pass\" value=\"2\""), std::string::npos);
    EXPECT_EQ(xmlProblems(a.page), "");
  }
}

TEST_F(PublishCommandsTest, ANameABatchHadIsNeverUsedAgain) {
  // Symptom: a batch made under the name of an earlier one replaced it, or its
  // ".sent" file replaced the earlier one's once sent.
  addPlayer(full("Ann", "ann@example.org"));
  ASSERT_EQ(mail("pass=2&force=on&output=first&text=one").status, 0);
  const std::string first = readFile(gameDir + "/first");
  const std::string flags = readFile(gameDir + "/first.flags");
  ASSERT_NE(first.find("\none\n"), std::string::npos) << first;

  // Made again (a Reload of the preview): the unsent batch is kept and offered.
  CgiAnswer a = mail("pass=2&force=on&output=first&text=two");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("<h3>Send Emails to Players</h3>\n<p>\n   The mail file &#39;first&#39; "
                        "holds a batch already, which has not been sent; it was kept as it is. "
                        "Send it, or choose another name for a new batch.\n</p>\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<input type=\"hidden\" name=\"output\" value=\"first\""),
            std::string::npos);
  EXPECT_EQ(a.page.find("<pre>"), std::string::npos);
  EXPECT_EQ(readFile(gameDir + "/first"), first);
  EXPECT_EQ(readFile(gameDir + "/first.flags"), flags);

  // Sent, the name stays taken by its ".sent" file.
  a = mail("pass=3&output=first", {{"VANTREL_SENDMAIL", privateExim()}});
  ASSERT_NE(a.page.find("   Email sent."), std::string::npos) << a.page;
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/first.flags"));
  std::ofstream(gameDir + "/stale.flags") << "vantrel mail flags 1\n";
  struct Case {
    std::string name, error;
  };
  for (const Case& c :
       std::vector<Case>{{"first",
                          "The mail file &#39;first&#39; was sent already (it is now "
                          "&#39;first.sent&#39;); choose another name."},
                         {"stale",
                          "The mail file &#39;stale&#39; cannot be used: &#39;stale.flags&#39; is "
                          "there; choose another name."}}) {
    SCOPED_TRACE(c.name);
    a = mail("pass=2&force=on&output=" + c.name);
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.page.find(c.error), std::string::npos) << a.page;
    EXPECT_FALSE(std::filesystem::exists(gameDir + "/" + c.name));
  }
  EXPECT_EQ(readFile(gameDir + "/first.sent"), first);
}

TEST_F(PublishCommandsTest, ABatchStillBeingMadeIsLeftToItsMaker) {
  // Another request making "busy" holds its pending record locked until the batch
  // is in place; only a record whose maker has stopped is cleared.
  addPlayer(full("Ann", "ann@example.org"));
  const std::string pending = gameDir + "/busy.flags.pending";
  std::ofstream(pending) << "vantrel mail flags 1\n";
  const int held = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  CgiAnswer a = mail("");
  EXPECT_EQ(a.page.find("busy"), std::string::npos) << a.page;
  a = mail("pass=2&force=on&output=busy");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("The mail file &#39;busy&#39; cannot be used: &#39;busy.flags.pending&#39; "
                        "is there; choose another name."),
            std::string::npos)
      << a.page;
  EXPECT_TRUE(std::filesystem::exists(pending));

  ::close(held);  // its maker is gone
  a = mail("");
  EXPECT_NE(a.page.find("<p>\n   The making of the mail batch &#39;busy&#39; was stopped before "
                        "anything of it was stored; what it left was cleared.\n</p>\n"),
            std::string::npos)
      << a.page;
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(mail("pass=2&force=on&output=busy").status, 0);
  EXPECT_TRUE(std::filesystem::exists(gameDir + "/busy.flags"));
}

TEST_F(PublishCommandsTest, PreviewAndFileHoldEveryLivingActivePlayersMessage) {
  // Symptom: the file ended with an empty line after the last ".", which the mail
  // transfer agent rejects as a command (every run ended with status 1), it was
  // left readable to all, and the preview showed the players' details as markup.
  addPlayer(full("Ann <b>", "ann@example.org", ".hidden & <i>"));
  addPlayer(full("Bob", "bob@example.org"));
  addPlayer(full("Cid", "cid@example.org"), false);  // inactive: never mailed
  kill(2);                                           // Bob is dead: never mailed
  const std::string text = "Game on.\r\n.\r\nSee you";

  CgiAnswer a = mail("pass=2&output=batch&force=on&text=" + formEncode(text));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  const std::string batch =
      messageTo("Ann <b>", "ann@example.org", ".hidden & <i>", "Game on.\n..\nSee you");
  EXPECT_EQ(readFile(gameDir + "/batch"), batch);
  struct stat st {};
  ASSERT_EQ(::stat((gameDir + "/batch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(a.page.find("has been stored in the file 'batch'."), std::string::npos);
  EXPECT_NE(a.page.find("<input type=\"hidden\" name=\"pass\" value=\"3\""), std::string::npos);
  EXPECT_NE(a.page.find("<input type=\"hidden\" name=\"output\" value=\"batch\""),
            std::string::npos);
  EXPECT_EQ(between(a.page, "<pre>\n", "</pre>"),
            "MAIL FROM:umpire@example.org\nRCPT TO:ann@example.org\nDATA\n"
            "From: umpire@example.org\nSubject: The Ketterby\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n\nYour Details:\n"
            "           Name: Ann &lt;b&gt;\n"
            "        Address: 1 Main St\n"
            "        College: Town\n"
            "   Water Status: No Water\n"
            "          Notes: .hidden &amp; &lt;i&gt;\n\nGame on.\n..\nSee you\n\n.\n\n");
  EXPECT_EQ(xmlProblems(a.page), "");
}

TEST_F(PublishCommandsTest, NothingToSendIsSaidAndOffersNoButton) {
  // Symptom: an empty batch showed "The following emails will be sent", nothing and
  // a "Send Emails" button; sending it said "Email sent. Messages in the batch: 0".
  addPlayer(full("Ann", "ann@example.org"));
  const std::string sendmail = privateExim();
  const std::string said =
      "<h3>Send Emails to Players</h3>\n<p>\n   There is nothing to send: no player gets an "
      "email now.\n</p>\n";
  // Not forced, and no plugin asks for mail.
  CgiAnswer a = mail("pass=2&output=empty");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find(said), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("value='Send Emails'"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("<pre>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/empty"));
  EXPECT_EQ(xmlProblems(a.page), "");

  // The console's batch of no message: neither offered nor handed to the agent.
  const auto r = testsupport::runProgram({testsupport::builtProgram("vantrel"), "-f", configPath,
                                          "-t", "1-1-2020 12:00:00", "generate-mail", "-o",
                                          "console"},
                                         "", {{"TZ", "UTC"}, {"LC_ALL", "C"}}, gameDir);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(readFile(gameDir + "/console"), "\n");
  const std::string none = "The mail file &#39;console&#39; holds no message: there is nothing to send.";
  a = mail("pass=2&output=console");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find(none + " Choose another name for a new batch."), std::string::npos)
      << a.page;
  a = mail("pass=3&output=console", {{"VANTREL_SENDMAIL", sendmail}});
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find(none), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("Email sent."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(gameDir + "/console"));
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/console.sent"));
}

TEST_F(PublishCommandsTest, MailFileStaysInTheGameFolder) {
  // Symptom: the form's file name was any path: stage 2 wrote the players' details
  // wherever it pointed (config.xml included), and stage 3 mailed out any file.
  addPlayer(full("Ann", "ann@example.org"));
  const std::string outside = testsupport::makeTempDir("outside");
  std::filesystem::create_directory_symlink(outside, gameDir + "/away");
  const std::string config = readFile(gameDir + "/config.xml");
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {outside + "/batch", "must be a file in the game folder."},
      {"../batch", "must be a file in the game folder."},
      {"sub/../../batch", "must be a file in the game folder."},
      {"away/batch", "must be a file in the game folder."},
      {"missing/batch", "must be a file in the game folder."},
  };
  for (const Case& c : cases) {
    for (const char* stage : {"2", "3"}) {
      SCOPED_TRACE(c.name + " at stage " + stage);
      const CgiAnswer a =
          mail(std::string("pass=") + stage + "&force=on&output=" + formEncode(c.name));
      EXPECT_EQ(a.status, 1);
      EXPECT_NE(a.page.find(c.error), std::string::npos) << a.page;
    }
  }
  std::ofstream(gameDir + "/notes") << "keep me\n";
  CgiAnswer a = mail("pass=2&force=on&output=notes");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("notes&#39; would replace a file that is not a mail file"),
            std::string::npos)
      << a.page;
  a = mail("pass=3&output=notes");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("notes&#39; is not a mail file."), std::string::npos) << a.page;
  EXPECT_EQ(readFile(gameDir + "/notes"), "keep me\n");
  for (const char* stage : {"2", "3"}) {
    a = mail(std::string("pass=") + stage + "&force=on&output=config.xml");
    EXPECT_EQ(a.status, 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(readFile(gameDir + "/config.xml"), config);
  // Stage 3 also refuses a link out of the folder.
  std::filesystem::create_symlink("/etc/hostname", gameDir + "/link");
  a = mail("pass=3&output=link");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("must be a file in the game folder."), std::string::npos) << a.page;
}

TEST_F(PublishCommandsTest, EximDeliversEachPlayersMessage) {
  addPlayer(full("Ann", "ann@example.org", ".dot first"));
  addPlayer(full("Bob", "bob@example.org"));
  const std::string sendmail = privateExim();

  CgiAnswer a = mail("pass=2&force=on&text=" + formEncode("Meet at noon.\n.\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // Without "output", stage 2 writes and stage 3 sends the file "email".
  a = mail("pass=3", {{"VANTREL_SENDMAIL", sendmail}});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("<h3>Send Emails to Players</h3>\n<p>\n   Email sent.\n"
                        "   Messages in the batch: 2; accepted by the mail transfer agent: 2; "
                        "delivered: 2.\n"
                        "   The batch is kept as 'email.sent' and will not be sent again.\n"
                        "</p>\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(std::find(a.headers.begin(), a.headers.end(), "Refresh: 2; URL=umpire.cgi"),
            a.headers.end());

  const auto got = delivered();
  ASSERT_EQ(got.size(), 2u);
  // Exim undoes the doubled dots.
  EXPECT_EQ(got.at("ann@example.org"), letter("Ann", ".dot first", "Meet at noon.\n.\n"));
  EXPECT_EQ(got.at("bob@example.org"), letter("Bob", "", "Meet at noon.\n.\n"));
}

TEST_F(PublishCommandsTest, AddressTheAgentCannotTakeIsLeftOut) {
  // Symptom: one player's empty or blank-holding address made the mail transfer
  // agent abandon every message after it.
  addPlayer(full("Ann", "ann@example.org"));
  addPlayer(full("Nobody", ""));
  addPlayer(full("Blank", "blank@example.org"));
  addPlayer(full("Dot", "dot@example.org"));
  addPlayer(full("Zed", "zed@example.org"));
  // Stored before addresses were checked where they are typed in.
  sql("UPDATE " + t("_players") + " SET email = 'bl ank@example.org' WHERE name = 'Blank'");
  sql("UPDATE " + t("_players") + " SET email = 'dot..dot@example.org' WHERE name = 'Dot'");
  const std::string sendmail = privateExim();

  CgiAnswer a = mail("pass=2&force=on&output=batch");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("   These players get no email: the mail transfer agent cannot take "
                        "their address.\n</p>\n<ul>\n"
                        "   <li>Nobody &lt;&gt;</li>\n"
                        "   <li>Blank &lt;bl ank@example.org&gt;</li>\n"
                        "   <li>Dot &lt;dot..dot@example.org&gt;</li>\n</ul>\n"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(readFile(gameDir + "/batch"), messageTo("Ann", "ann@example.org", "", "") +
                                              messageTo("Zed", "zed@example.org", "", ""));
  a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", sendmail}});
  EXPECT_NE(a.page.find("   Email sent."), std::string::npos) << a.page;
  const auto got = delivered();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.count("zed@example.org"), 1u);
}

TEST_F(PublishCommandsTest, AgentFailureIsShownOnThePage) {
  // Symptom: the agent's exit status and errors were ignored and the page said
  // "Email sent." whatever had happened.
  addPlayer(full("Ann", "ann@example.org"));
  ASSERT_EQ(mail("pass=2&force=on&output=batch").status, 0);
  const std::string agent = gameDir + "/agent";
  std::ofstream(agent) << "#!/bin/sh\ncat >/dev/null\necho '550 <no> & more' >&2\nexit 3\n";
  std::filesystem::permissions(agent, std::filesystem::perms::owner_all);

  CgiAnswer a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", agent}});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("<p>\n   The mail transfer agent " + agent +
                        " failed with exit status 3: some or all of the emails were not sent.\n"
                        "   Messages in the batch: 1; accepted by the mail transfer agent: 0; "
                        "delivered: 0.\n"
                        "   The batch is kept as 'batch.sent' and will not be sent again.\n"
                        "</p>\n<p>\n   These players' emails were not delivered. They are kept "
                        "as they were, with this batch's own text, in the new batch "
                        "'batch-again', which has not been sent; their mail flags stay with it. "
                        "Send it when the mail transfer agent works again:\n</p>\n"
                        "<ul>\n   <li>Ann &lt;ann@example.org&gt;</li>\n</ul>\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<p>\n   It said:\n</p>\n<pre>\n550 &lt;no&gt; &amp; more\n\n</pre>\n"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("Email sent."), std::string::npos);
  for (const std::string& h : a.headers) EXPECT_NE(h.rfind("Refresh", 0), 0u) << h;
  EXPECT_NE(a.err.find("550 <no> & more"), std::string::npos);
  EXPECT_EQ(readFile(gameDir + "/batch-again"), readFile(gameDir + "/batch.sent"));

  // That batch has gone out, perhaps in part: it is not sent again.
  a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", agent}});
  EXPECT_NE(a.page.find("have been sent already"), std::string::npos) << a.page;

  // An agent that never started sent nothing: the batch can still be sent.
  ASSERT_EQ(mail("pass=2&force=on&output=later").status, 0);
  a = mail("pass=3&output=later", {{"VANTREL_SENDMAIL", gameDir + "/no-such-agent"}});
  EXPECT_NE(a.page.find("   No email was sent: the mail transfer agent " + gameDir +
                        "/no-such-agent could not be started.\n</p>\n"),
            std::string::npos)
      << a.page;
  EXPECT_TRUE(std::filesystem::exists(gameDir + "/later"));
  a = mail("pass=3&output=later", {{"VANTREL_SENDMAIL", privateExim()}});
  EXPECT_NE(a.page.find("   Email sent."), std::string::npos) << a.page;
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(PublishCommandsTest, EveryMessageOfALargeBatchIsDeliveredAndCounted) {
  // Symptom: the demo's Exim delivered only the first 10 messages of a batch and
  // queued the rest for a queue runner that never ran, while the page said
  // "Email sent." and the players' mail flags were committed.
  for (int i = 1; i <= 40; i++) {
    const std::string n = std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(addPlayer(full("Player " + n, "p" + n + "@example.org")));
  }
  const std::string sendmail = privateExim();
  ASSERT_EQ(mail("pass=2&force=on&output=batch").status, 0);
  CgiAnswer a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", sendmail}});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("   Email sent.\n   Messages in the batch: 40; accepted by the mail "
                        "transfer agent: 40; delivered: 40.\n"),
            std::string::npos)
      << a.page;
  const auto got = delivered();
  EXPECT_EQ(got.size(), 40u);
  EXPECT_EQ(got.at("p40@example.org"), letter("Player 40", "", ""));

  // An agent that leaves messages queued is caught by the count: no "Email sent.",
  // and the page stays to show what happened.
  const std::string conf = gameDir + "/mail/exim.conf";
  std::string text = readFile(conf);
  const std::string line = "smtp_accept_queue_per_connection = 0\n";
  ASSERT_NE(text.find(line), std::string::npos);
  text.erase(text.find(line), line.size());
  std::ofstream(conf) << text;
  ASSERT_EQ(mail("pass=2&force=on&output=again").status, 0);
  a = mail("pass=3&output=again", {{"VANTREL_SENDMAIL", sendmail}});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page.find("Email sent."), std::string::npos);
  EXPECT_NE(a.page.find("   Not every email was delivered: some wait in the mail transfer "
                        "agent's queue or were refused.\n"
                        "   Messages in the batch: 40; accepted by the mail transfer agent: 40; "
                        "delivered: 10.\n"),
            std::string::npos)
      << a.page;
  for (const std::string& h : a.headers) EXPECT_NE(h.rfind("Refresh", 0), 0u) << h;
}

// A game with the targets and the password plugins, in that order: the targets
// plugin is asked first, and clears its new-targets markers for everyone mailed.
class MailDeliveryTest : public PublishCommandsTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"targets\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>"
           "<plugin name=\"peach\" class=\"oxmere.peach.Peach\"></plugin>";
  }
  void vantrel(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {testsupport::builtProgram("vantrel"), "-f", configPath, "-t",
                                     "1-1-2020 12:00:00"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testsupport::runProgram(argv, input, {{"TZ", "UTC"}, {"LC_ALL", "C"}}, gameDir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Each message's recipient and text (after "DATA"), in the batch's order.
  static std::vector<std::pair<std::string, std::string>> messagesOf(const std::string& batch) {
    std::vector<std::pair<std::string, std::string>> found;
    for (size_t at = batch.find("RCPT TO:"); at != std::string::npos;
         at = batch.find("RCPT TO:", at + 1)) {
      const size_t eol = batch.find('\n', at);
      const size_t data = batch.find("DATA\n", eol) + 5;
      found.emplace_back(batch.substr(at + 8, eol - at - 8),
                         batch.substr(data, batch.find("\n.\n", data) - data));
    }
    return found;
  }
};

TEST_F(MailDeliveryTest, PlayersWhoseMailWasNotDeliveredAreInTheNextBatch) {
  // Symptom: Exim was killed after 10 of 75 deliveries, but every player's mail
  // flags had been committed when the batch was made: the next Generate Mail held
  // none of the players who got nothing, and the page did not name them.
  for (int i = 1; i <= 40; i++) {
    const std::string n = std::to_string(i);
    // Active, no pseudonym, the targets plugin's seed and "Use targetting?" as
    // proposed, confirmed.
    ASSERT_NO_FATAL_FAILURE(
        vantrel({"add-player-with-assassin"},
                testsupport::playerAnswers(full("Player " + n, "p" + n + "@example.org")) +
                    "y\n\n\n\ny\n"));
  }
  // New passwords and first targets for all: every player needs mail.
  ASSERT_NO_FATAL_FAILURE(vantrel({"issue-passwords"}, ""));
  ASSERT_NO_FATAL_FAILURE(vantrel({"update-state"}, ""));
  CgiAnswer a = mail("pass=2&output=first");
  ASSERT_EQ(a.status, 0) << a.err;
  const auto batch = messagesOf(readFile(gameDir + "/first"));
  const std::map<std::string, std::string> first(batch.begin(), batch.end());
  ASSERT_EQ(first.size(), 40u);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE field = 'hasnewtargets'"),
            "0\n");
  for (const auto& [to, text] : first) {
    ASSERT_NE(text.find("Your targets are:"), std::string::npos) << to << "\n" << text;
    ASSERT_NE(text.find("Your NEW password"), std::string::npos) << to << "\n" << text;
  }

  // The real Exim is handed the batch up to the tenth message's end and killed
  // once it has delivered those ten, while it waits for the eleventh.
  const std::string sendmail = privateExim();
  const std::string agent = gameDir + "/killed-agent";
  std::ofstream(agent) << "#!/bin/bash\n"
                          "work=$(mktemp -d)\n"
                          "mkfifo \"$work/in\"\n"
                       << sendmail
                       << " \"$@\" <\"$work/in\" 2>\"$work/log\" &\n"
                          "exim=$!\n"
                          "exec 3>\"$work/in\"\n"
                          "awk '{ print } $0 == \".\" && ++n == 10 { exit }' >&3\n"
                          "while kill -0 $exim 2>/dev/null && "
                          "[ \"$(grep -c '=> ' \"$work/log\")\" -lt 10 ]; do sleep 0.1; done\n"
                          "kill -9 $exim\n"
                          "wait $exim\n"
                          "status=$?\n"
                          "cat \"$work/log\" >&2\n"
                          "rm -rf \"$work\"\n"
                          "exit $status\n";
  std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
  a = mail("pass=3&output=first", {{"VANTREL_SENDMAIL", agent}});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("   Messages in the batch: 40; accepted by the mail transfer agent: 10; "
                        "delivered: 10.\n"),
            std::string::npos)
      << a.page;
  const auto got = delivered();
  ASSERT_EQ(got.size(), 10u);
  std::string named;
  std::set<std::string> missed;
  for (const auto& [to, text] : batch) {
    if (got.count(to)) continue;
    missed.insert(to);
    const std::string who = to.substr(1, to.find('@') - 1);
    named += "   <li>Player " + who + " &lt;" + to + "&gt;</li>\n";
  }
  EXPECT_NE(a.page.find("<p>\n   These players' emails were not delivered. Their mail flags "
                        "were given back, so the next Generate Mail includes them again:\n"
                        "</p>\n<ul>\n" +
                        named + "</ul>\n"),
            std::string::npos)
      << a.page;

  // Their new-targets markers are back, as well as their passwords' flags.
  std::set<std::string> marked;
  std::istringstream rows(sql("SELECT p.email FROM " + t("_statechanges") + " s JOIN " +
                              t("_assassins") + " a ON a.aid = s.assassin JOIN " + t("_players") +
                              " p ON p.pid = a.pid WHERE s.field = 'hasnewtargets'"));
  for (std::string row; std::getline(rows, row);) marked.insert(row);
  EXPECT_EQ(marked, missed);

  // The next batch holds exactly the other 30, each with the text it had.
  a = mail("pass=2&output=second");
  ASSERT_EQ(a.status, 0) << a.err;
  const auto second = messagesOf(readFile(gameDir + "/second"));
  std::set<std::string> held;
  for (const auto& [to, text] : second) {
    held.insert(to);
    EXPECT_EQ(text, first.at(to)) << to;
  }
  EXPECT_EQ(held, missed);
  // Those delivered need nothing more.
  a = mail("pass=2&output=third");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(readFile(gameDir + "/third"), "");
}

TEST_F(PublishCommandsTest, ABatchIsSentOnceOnly) {
  // Symptom: posting "Send Emails" a second time (the browser's back button, a double
  // click) sent the whole batch again.
  addPlayer(full("Ann", "ann@example.org"));
  addPlayer(full("Bob", "bob@example.org"));
  const std::string sendmail = privateExim();
  ASSERT_EQ(mail("pass=2&force=on&output=batch").status, 0);
  CgiAnswer a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", sendmail}});
  EXPECT_NE(a.page.find("   Email sent."), std::string::npos) << a.page;
  const std::string refusal =
      "<h3>Send Emails to Players</h3>\n<p>\n   The emails in 'batch' have been sent already (the "
      "file is now 'batch.sent'); they were not sent again.\n</p>\n";
  for (int again = 0; again < 2; again++) {
    a = mail("pass=3&output=batch", {{"VANTREL_SENDMAIL", sendmail}});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.page.find(refusal), std::string::npos) << a.page;
    EXPECT_EQ(a.page.find("Email sent."), std::string::npos);
  }
  EXPECT_EQ(delivered().size(), 2u);
  EXPECT_EQ(readFile(gameDir + "/batch.sent"), messageTo("Ann", "ann@example.org", "", "") +
                                                   messageTo("Bob", "bob@example.org", "", ""));

  // Two posts at the same moment: one sends, the other is told it was sent.
  for (const auto& entry : std::filesystem::directory_iterator(gameDir + "/mail/delivered/new"))
    std::filesystem::remove(entry.path());
  ASSERT_EQ(mail("pass=2&force=on&output=twice").status, 0);
  auto other = std::async(std::launch::async, [&] {
    return mail("pass=3&output=twice", {{"VANTREL_SENDMAIL", sendmail}});
  });
  a = mail("pass=3&output=twice", {{"VANTREL_SENDMAIL", sendmail}});
  const CgiAnswer b = other.get();
  EXPECT_EQ((a.page.find("Email sent.") != std::string::npos) +
                (b.page.find("Email sent.") != std::string::npos),
            1)
      << a.page << b.page;
  EXPECT_NE((a.page + b.page).find("The emails in 'twice' have been sent already"),
            std::string::npos);
  EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(PublishCommandsTest, BatchNamesTheWebServerServesAreRefused) {
  // Symptom: generate-mail with the file name leak.css wrote the players' details and
  // passwords where the web server handed them to anyone who asked.
  addPlayer(full("Ann", "ann@example.org"));
  const auto served = [](const std::string& name, const std::string& extension) {
    return "The mail file &#39;" + name + "&#39; ends in &#39;." + extension +
           "&#39;, a kind of file the web server serves; choose another name.";
  };
  const auto inPages = [](const std::string& name) {
    return "The mail file &#39;" + name +
           "&#39; lies in the pages folder, which the web server serves; choose a name outside "
           "it.";
  };
  struct Case {
    std::string name, error;
  };
  const std::vector<Case> cases = {
      {"leak.css", served("leak.css", "css")},
      {"LEAK.Html", served("LEAK.Html", "html")},
      {"mail.20261215.js", served("mail.20261215.js", "js")},
      {"umpire.cgi", served("umpire.cgi", "cgi")},
      {"pages/batch", inPages("pages/batch")},
      {"pages", inPages("pages")},
      {"./pages/new", inPages("./pages/new")},
  };
  const std::string config = readFile(gameDir + "/config.xml");
  for (const Case& c : cases) {
    for (const char* stage : {"2", "3"}) {
      SCOPED_TRACE(c.name + " at stage " + stage);
      const CgiAnswer a =
          mail(std::string("pass=") + stage + "&force=on&output=" + formEncode(c.name));
      EXPECT_EQ(a.status, 1);
      EXPECT_NE(a.page.find(c.error), std::string::npos) << a.page;
      EXPECT_EQ(a.page.find("value='Send Emails'"), std::string::npos);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/leak.css"));
  EXPECT_TRUE(std::filesystem::is_empty(gameDir + "/pages"));
  EXPECT_EQ(readFile(gameDir + "/config.xml"), config);
  // The same names elsewhere are fine.
  EXPECT_EQ(mail("pass=2&force=on&output=leak.css.txt").status, 0);
  EXPECT_EQ(mail("pass=2&force=on&output=pagesfile").status, 0);
}

TEST_F(PublishCommandsTest, PagesFlushProgressThenWriteListPagesInOrder) {
  addPlayer(full("Ann", "ann@example.org"));
  CgiRequest request("generate-pages", "confirm=true", root);
  CgiAnswer a = umpire(request);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("<h3>Generating News and List Pages</h3>\n<p>\n   The news pages and "
                        "player listings are being generated now...\n</p>\n<p>\n   Done. Please "
                        "remember to check the pages for any mistakes or information leaks.\n"
                        "   The pages are available <a "
                        "href='http://localhost/pages/news00.html'>here</a>.\n</p>\n"),
            std::string::npos)
      << a.page;
  for (const char* base : {"players", "second"}) {
    SCOPED_TRACE(base);
    EXPECT_NE(readFile(gameDir + "/pages/" + base + ".xml").find("<td>Ann</td>"),
              std::string::npos);
    EXPECT_NE(readFile(gameDir + "/pages/" + base + ".html").find("<html"), std::string::npos);
  }
  // The gap at 3 ends the run.
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/pages/never.xml"));
  EXPECT_EQ(xmlProblems(a.page), "");

  // A broken template: the error page replaces the progress lines held until then,
  // in the site's frame with its own status and the reason for the umpire.
  std::ofstream(gameDir + "/broken.xml") << "<webpage><title>";
  const std::string config = readFile(gameDir + "/config.xml");
  std::string changed = config;
  const std::string from = std::string(VANTREL_SOURCE_DIR) + "/demo/templates/players.xml";
  changed.replace(changed.find(from), from.size(), gameDir + "/broken.xml");
  std::ofstream(gameDir + "/config.xml") << changed;
  a = umpire(request);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.page.find("being generated now..."), std::string::npos) << a.page;
  EXPECT_EQ(a.headers[1], "Status: 500 Internal Server Error");
  EXPECT_TRUE(a.page.starts_with(pageHead("Request Failed") + "<p>\n   The request failed: "))
      << a.page;
  EXPECT_EQ(a.page.find("oxmere."), std::string::npos) << a.page;
}

// Symptom: a page that failed to render said only "cannot render …"; xsltproc's
// reason ("cannot parse" the style sheet) reached the server's log alone.
TEST_F(PublishCommandsTest, APageThatFailsToRenderShowsXsltprocsReasonOnThePage) {
  addPlayer(full("Ann", "ann@example.org"));
  const std::string sheet = std::string(VANTREL_SOURCE_DIR) + "/demo/style/page.xsl";
  const std::string missing = gameDir + "/missing.xsl";
  std::string config = readFile(gameDir + "/config.xml");
  config.replace(config.find(sheet), sheet.size(), missing);
  std::ofstream(gameDir + "/config.xml") << config;
  const CgiAnswer a = umpire(CgiRequest("generate-pages", "confirm=true", root));
  EXPECT_EQ(a.status, 1);
  const std::string pages = gameDir + "/pages";
  EXPECT_NE(a.page.find("cannot render " + pages + "/news00.html from " + pages +
                        "/news00.xml: cannot parse " + missing),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.err.find("cannot parse " + missing + "\n"), std::string::npos) << a.err;
  // No page of the run was put in place.
  EXPECT_FALSE(std::filesystem::exists(pages + "/news00.xml"));
  EXPECT_FALSE(std::filesystem::exists(pages + "/updates.xml"));
}

}  // namespace
}  // namespace oxmere
