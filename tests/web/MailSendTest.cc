// The players' mail as it reaches them: batches of the web program and of the
// console handed to a private Exim (scripts/localmail.sh) that delivers into files,
// the delivered messages read back by a standard mail parser (Python's `email`);
// and what the page says when the agent is killed in the middle of a delivery.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/PageGame.h"
#include "support/PageSetFaults.h"
#include "support/Players.h"
#include "support/PrivateExim.h"
#include "web/MailAgent.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

using testsupport::readFile;

// Not ASCII, and long enough to need several encoded-words on several lines; the
// characters of two, three and four bytes fall across the places a word may end.
const std::string kSubject =
    "Die Woche der Mörder — Zoë's Café ☕ and „Ténèbres“: 第二週の暗殺者 🗡 🗡 "
    "🗡 "
    "end";

class MailSendTest : public UmpireTest {
 protected:
  std::map<std::string, std::string> vanillaProperties() override {
    // Batches may not lie among the served pages: those get a folder of their own.
    return {{"email-subject", kSubject}, {"path-to-pages", gameDir + "/pages/"}};
  }
  // The password plugin: issued passwords make the players need mail.
  std::string extraConfigXml() override {
    return "<plugin name=\"peach\" class=\"oxmere.peach.Peach\"></plugin>";
  }
  void SetUp() override {
    UmpireTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(gameDir + "/pages");
    root = cookieHeader(logIn(kRoot, kRootPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(testsupport::startPrivateExim(gameDir), "");
    sendmail = gameDir + "/mail/sendmail";
    inbox = gameDir + "/mail/delivered/new";
  }
  testsupport::ProgramResult console(const std::vector<std::string>& args,
                                     const std::string& input = "",
                                     const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv = {testsupport::builtProgram("vantrel"), "-f", configPath, "-t",
                                     "1-1-2020 12:00:00"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> all = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
    all.insert(env.begin(), env.end());
    return testsupport::runProgram(argv, input, all, gameDir);
  }
  void vantrel(const std::vector<std::string>& args, const std::string& input = "") {
    const auto r = console(args, input);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Players 1 to 40, each with an active assassin; the first is `first`.
  void addPlayers(const std::string& first) {
    for (int i = 1; i <= 40; i++) {
      const std::string n = std::to_string(i);
      const std::string name = i == 1 ? first : "Spieler Nummer " + n + " Ünal";
      names["p" + n + "@example.org"] = name;
      ASSERT_NO_FATAL_FAILURE(vantrel(
          {"add-player-with-assassin"},
          testsupport::playerAnswers({name, "p" + n + "@example.org", "Town", "Room", "", ""}) +
              "y\n\ny\n"));
    }
  }
  CgiAnswer mail(const std::string& fields, const std::string& agent,
                 const std::map<std::string, std::string>& env = {}) {
    CgiRequest request("generate-mail", fields, root);
    request.env = env;
    request.env["VANTREL_SENDMAIL"] = agent;
    return umpire(request);
  }
  // A router of the private Exim's that refuses these local parts ("p3"), so their
  // messages bounce and are not delivered; none to take it out again.
  void refuse(const std::vector<std::string>& parts) {
    const std::string conf = gameDir + "/mail/exim.conf";
    if (shipped.empty()) shipped = readFile(conf);
    std::string text = shipped;
    if (!parts.empty()) {
      std::string list;
      for (const std::string& part : parts) list += (list.empty() ? "" : " : ") + part;
      const std::string routers = "begin routers\n";
      text.insert(text.find(routers) + routers.size(),
                  "\nrefuse:\n  driver = redirect\n  local_parts = " + list +
                      "\n  allow_fail\n  data = :fail: no such player\n");
    }
    std::ofstream(conf) << text;
  }
  // Every player needs mail again: their passwords were never marked as mailed.
  void unmarkMailed() { sql("DELETE FROM " + t("_statechanges") + " WHERE field = 'haspw'"); }
  std::string marked() {
    return sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE field = 'haspw'");
  }
  // Stage 2: the batch made and stored under `name`.
  void prepare(const std::string& name, bool force = false) {
    const CgiAnswer a = mail(std::string(force ? "force=on&" : "") + "pass=2&output=" + name, "");
    ASSERT_NE(a.page.find("has been stored in the file '" + name + "'."), std::string::npos)
        << a.page << a.err;
  }
  // Stage 3: the batch `name` sent through the private Exim into an empty inbox, so
  // that readBack() reads its messages alone.
  CgiAnswer sendBatch(const std::string& name) {
    emptyInbox();
    return mail("pass=3&output=" + name, sendmail);
  }
  // The addresses on the "RCPT TO:" lines of the batch file `name`.
  std::set<std::string> recipientsIn(const std::string& name) {
    const std::string batch = readFile(gameDir + "/" + name);
    std::set<std::string> found;
    for (size_t at = batch.find("RCPT TO:"); at != std::string::npos;
         at = batch.find("RCPT TO:", at + 1))
      found.insert(batch.substr(at + 8, batch.find('\n', at) - at - 8));
    return found;
  }
  void emptyInbox() {
    if (!std::filesystem::exists(inbox)) return;  // made at the first delivery
    for (const auto& entry : std::filesystem::directory_iterator(inbox))
      std::filesystem::remove(entry.path());
  }
  // Every delivered message as Python's mail parser reads it: the recipient, the
  // subject and the name on the "Name:" line of the body, with the body's type.
  struct Read {
    std::string subject, name, type;
  };
  std::map<std::string, Read> readBack() {
    const std::string script =
        "import email, email.policy, os, sys\n"
        "out = []\n"
        "for f in sorted(os.listdir(sys.argv[1])):\n"
        "    with open(os.path.join(sys.argv[1], f), 'rb') as m:\n"
        "        msg = email.message_from_binary_file(m, policy=email.policy.default)\n"
        "    body = msg.get_content()\n"
        "    name = [l[len('           Name: '):] for l in body.split('\\n')\n"
        "            if l.startswith('           Name: ')]\n"
        "    out.append('\\x1f'.join([msg['Envelope-to'], str(msg['Subject']), name[0],\n"
        "                            msg.get_content_type() + ';' + msg.get_content_charset(),\n"
        "                            str(list(msg.defects) + list(msg['Subject'].defects))]))\n"
        "sys.stdout.buffer.write('\\x1e'.join(out).encode('utf-8'))\n";
    const auto r = testsupport::runProgram({"/usr/bin/python3", "-c", script, inbox});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Read> found;
    std::istringstream records(r.out);
    for (std::string record; std::getline(records, record, '\x1e');) {
      std::vector<std::string> f;
      std::istringstream fields(record);
      for (std::string field; std::getline(fields, field, '\x1f');) f.push_back(field);
      EXPECT_EQ(f.size(), 5u) << record;
      if (f.size() != 5) continue;
      EXPECT_EQ(f[4], "[]") << "defects in the message to " << f[0];
      found[f[0]] = {f[1], f[2], f[3]};
    }
    return found;
  }
  // The header lines of each message of a batch, up to the empty line.
  static std::vector<std::string> headersOf(const std::string& batch) {
    std::vector<std::string> all;
    for (size_t at = batch.find("DATA\n"); at != std::string::npos;
         at = batch.find("DATA\n", at + 1))
      all.push_back(batch.substr(at + 5, batch.find("\n\n", at) + 1 - at - 5));
    return all;
  }

  std::string root, sendmail, inbox;
  std::string shipped;                       // the private Exim's own configuration
  std::map<std::string, std::string> names;  // by address
};

TEST_F(MailSendTest, NamesAndSubjectsThatAreNotAsciiReadRightInAMailReader) {
  // Symptom: the messages carried no MIME-Version or Content-Type, yet their bodies
  // were 8-bit UTF-8 ("Zoë", "Café"), so mail readers guessed the character set
  // and garbled every name that is not ASCII; a subject that is not ASCII stood
  // in the header raw.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Zoë \"Zed\" O'Brien"));
  ASSERT_NO_FATAL_FAILURE(prepare("web", true));
  vantrel({"generate-mail", "-a", "-o", gameDir + "/console"});
  for (const std::string batch : {"web", "console"}) {
    SCOPED_TRACE(batch);
    const std::string text = readFile(gameDir + "/" + batch);
    const std::vector<std::string> headers = headersOf(text);
    ASSERT_EQ(headers.size(), 40u);
    for (const std::string& head : headers) {
      // The same lines in every message: no "To:", the address is on "RCPT TO:".
      EXPECT_EQ(head, headers.front());
      EXPECT_EQ(head.find("\nTo:"), std::string::npos) << head;
      std::istringstream lines(head);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 76u) << line;
    }
    EXPECT_TRUE(std::regex_match(headers.front(),
                                 std::regex("From: umpire@example\\.org\n"
                                            "Subject: =\\?UTF-8\\?B\\?[A-Za-z0-9+/=]+\\?=\n"
                                            "( =\\?UTF-8\\?B\\?[A-Za-z0-9+/=]+\\?=\n)+"
                                            "MIME-Version: 1\\.0\n"
                                            "Content-Type: text/plain; charset=UTF-8\n"
                                            "Content-Transfer-Encoding: 8bit\n")))
        << headers.front();

    emptyInbox();
    if (batch == "web") {
      const CgiAnswer a = mail("pass=3&output=web", sendmail);
      ASSERT_NE(a.page.find("   Email sent."), std::string::npos) << a.page << a.err;
    } else {
      const auto r = testsupport::runProgram({sendmail, "-bS"}, text);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::map<std::string, Read> got = readBack();
    ASSERT_EQ(got.size(), 40u);
    for (const auto& [address, read] : got) {
      SCOPED_TRACE(address);
      EXPECT_EQ(read.subject, kSubject);
      EXPECT_EQ(read.name, names.at(address));
      EXPECT_EQ(read.type, "text/plain;utf-8");
    }
    EXPECT_EQ(got.at("p1@example.org").name, "Zoë \"Zed\" O'Brien");
  }
}

TEST_F(MailSendTest, TheConsolesBatchIsReadByTheAgentWithoutAnError) {
  // Symptom: "sendmail -bS" ended with status 1 ("500 Command unrecognized") on the
  // console's batch file, for the empty line after its last message, although every
  // message was delivered.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  const std::string batch = gameDir + "/console";
  vantrel({"generate-mail", "-a", "-o", batch});
  const std::string text = readFile(batch);
  ASSERT_TRUE(text.ends_with("\n\n\n.\n")) << text.substr(text.size() - 40);
  emptyInbox();
  const auto sent = testsupport::runProgram({sendmail, "-bS"}, text);
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  EXPECT_EQ(readBack().size(), 40u);
}

TEST_F(MailSendTest, AMessageDeliveredJustBeforeTheAgentIsKilledCountsAsDelivered) {
  // Symptom: killing the mail server in the middle of a send gave back the flags of
  // a message it had already delivered but not yet logged, so that player got the
  // same mail again in the next batch.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  // New passwords for all: every player needs mail, until it is delivered.
  ASSERT_NO_FATAL_FAILURE(vantrel({"issue-passwords"}));
  const std::string conf = gameDir + "/mail/exim.conf";
  const std::string shipped = readFile(conf);
  std::smatch user, group;
  ASSERT_TRUE(std::regex_search(shipped, user, std::regex("\n  user = (\\S+)")));
  ASSERT_TRUE(std::regex_search(shipped, group, std::regex("\n  group = (\\S+)")));
  const std::string mode = "  mode = 0600\n";
  ASSERT_NE(shipped.find(mode), std::string::npos);

  struct Case {
    std::string held;  // the recipient whose delivery the agent is killed in
    int batchSize;
    bool journalLost;  // the kill came before Exim noted the delivery anywhere
  };
  // The held delivery is in the journal, not yet in the main log or the answer.
  // The second case stands for a kill in the instant between the delivery and
  // the journal, which cannot be aimed at: the journal is taken away.
  const std::vector<Case> cases = {{"p11", 40, false}, {"p12", 29, true}};
  int batch = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    const std::string name = "batch" + std::to_string(++batch);
    ASSERT_NO_FATAL_FAILURE(prepare(name));
    emptyInbox();
    // The held delivery waits after its file is in place and before Exim logs it:
    // a shadow delivery that lasts while its Exim lives. Exim is killed there.
    std::string text = shipped;
    text.insert(text.find(mode) + mode.size(),
                "  shadow_transport = hold\n"
                "  shadow_condition = ${if eq{$local_part}{" +
                    c.held + "}}\n");
    text +=
        "\nhold:\n  driver = pipe\n"
        "  command = /bin/sh -c \"cat >/dev/null; while kill -0 \\\\$PPID 2>/dev/null; "
        "do sleep 0.1; done\"\n"
        "  user = " +
        user[1].str() + "\n  group = " + group[1].str() + "\n";
    std::ofstream(conf) << text;
    const std::string agent = gameDir + "/killed-agent";
    const std::string files = c.held == "p11" ? "11" : "1";
    std::ofstream(agent) << "#!/bin/bash\n"
                            // Asked where its records are, it answers as Exim.
                            "[ \"$1\" = -bP ] && exec "
                         << sendmail
                         << " \"$@\"\n"
                            "log=$(mktemp)\n"
                            "exec 3<&0\n"
                            "setsid "
                         << sendmail
                         << " \"$@\" <&3 2>\"$log\" &\n"
                            "exim=$!\n"
                            "while kill -0 $exim 2>/dev/null && [ \"$(ls "
                         << inbox << " | wc -l)\" -lt " << files
                         << " ]; do sleep 0.1; done\n"
                            "kill -9 -- -$exim\n"
                            "wait $exim\n"
                            "status=$?\n"
                         << (c.journalLost ? "rm -f " + gameDir + "/mail/spool/input/*-J\n" : "")
                         << "cat \"$log\" >&2\n"
                            "rm -f \"$log\"\n"
                            "exit $status\n";
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);

    const CgiAnswer a = mail("pass=3&output=" + name, agent);
    ASSERT_EQ(a.status, 0) << a.err;
    const int delivered = std::stoi(files);
    ASSERT_EQ(readBack().size(), static_cast<size_t>(delivered));
    const int counted = c.journalLost ? delivered - 1 : delivered;
    EXPECT_NE(a.page.find("   Messages in the batch: " + std::to_string(c.batchSize) +
                          "; accepted by the mail transfer agent: " + files +
                          "; delivered: " + std::to_string(counted) + ".\n"),
              std::string::npos)
        << a.page;
    // Where nothing of the agent's says the message arrived, it goes again and the
    // page says it may have arrived already.
    const std::string maybe =
        "<p>\n   The mail transfer agent stopped while it delivered the message to " + c.held +
        "@example.org: it may have arrived all the same, and it is sent again with the rest "
        "that was not delivered.\n</p>\n";
    EXPECT_EQ(a.page.find(maybe) != std::string::npos, c.journalLost) << a.page;
  }
  // p11 was counted and is not mailed again; p12 was not, and is.
  ASSERT_NO_FATAL_FAILURE(prepare("third"));
  const std::set<std::string> held = recipientsIn("third");
  EXPECT_EQ(held.size(), 29u);
  EXPECT_EQ(held.count("p11@example.org"), 0u);
  EXPECT_EQ(held.count("p12@example.org"), 1u);

  // An agent that fails after all its deliveries, its answer missing one of them:
  // its main log names it, so it counts.
  std::ofstream(conf) << shipped;
  const std::string lossy = gameDir + "/lossy-agent";
  std::ofstream(lossy) << "#!/bin/bash\n"
                          "[ \"$1\" = -bP ] && exec "
                       << sendmail << " \"$@\"\n"
                       << sendmail
                       << " \"$@\" 2>&1 >/dev/null | grep -v '=> p13 <' >&2\n"
                          "exit 1\n";
  std::filesystem::permissions(lossy, std::filesystem::perms::owner_all);
  emptyInbox();
  const CgiAnswer a = mail("pass=3&output=third", lossy);
  EXPECT_EQ(readBack().size(), 29u);
  EXPECT_NE(a.page.find("   Messages in the batch: 29; accepted by the mail transfer agent: 29; "
                        "delivered: 29.\n"),
            std::string::npos)
      << a.page;
  const CgiAnswer last = mail("pass=2&output=last", "");
  EXPECT_NE(last.page.find("   There is nothing to send: no player gets an email now."),
            std::string::npos)
      << last.page;
  EXPECT_FALSE(std::filesystem::exists(gameDir + "/last"));
}

TEST_F(MailSendTest, TheAgentsMainLogIsReadFromWhereTheSendBegan) {
  // Symptom: a send the agent did not end well read the agent's whole main log,
  // every earlier send's deliveries included, however long it had grown.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  const std::string batch = gameDir + "/console";
  vantrel({"generate-mail", "-a", "-o", batch});
  const std::string text = readFile(batch);
  ASSERT_EQ(testsupport::runProgram({sendmail, "-bS"}, text).status, 0);
  const mailagent::AgentRecords before = mailagent::agentRecords(sendmail);
  ASSERT_EQ(before.mainLogs.size(), 1u);
  const std::string log = before.mainLogs[0].first;
  EXPECT_EQ(before.mainLogs[0].second, std::filesystem::file_size(log));
  // That send's messages, by the ids its main log names them by.
  const std::vector<std::string> recipients = mailagent::recipientsOf(text);
  mailagent::AgentCount earlier;
  earlier.deliveredEach.assign(recipients.size(), false);
  static const std::regex taken("^\\S+ \\S+ (\\S+) <= ");
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, taken)) earlier.idEach.push_back(m[1]);
  }
  ASSERT_EQ(earlier.idEach.size(), 40u);

  struct Case {
    std::string name;
    mailagent::AgentRecords records;
    int counted;
  };
  mailagent::AgentRecords whole = before;
  whole.mainLogs[0].second = 0;
  mailagent::AgentRecords rotated = before;
  rotated.mainLogs[0].second = std::filesystem::file_size(log) + 1;
  const Case cases[] = {
      {"from where the next send begins", before, 0},
      {"the whole log", whole, 40},
      {"a log started afresh since", rotated, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mailagent::AgentCount count = earlier;
    mailagent::countAgentRecords(c.records, recipients, count);
    EXPECT_EQ(count.delivered, c.counted);
  }
}

// The sender is one of the players, as where the umpire plays under the address
// the game's mail comes from: the agent's bounces go to an address of the batch.
class MailFromAPlayerTest : public MailSendTest {
 protected:
  std::map<std::string, std::string> vanillaProperties() override {
    std::map<std::string, std::string> properties = MailSendTest::vanillaProperties();
    properties["from-address"] = "p40@example.org";
    return properties;
  }
};

TEST_F(MailFromAPlayerTest, ABounceToAnAddressOfTheBatchIsNotItsMessagesDelivery) {
  // Symptom: the agent's bounce, delivered to the sender's address, counted as the
  // delivery of the batch's own message to that address, which never arrived: that
  // player's mail flags stayed "sent" and the next batch left them out.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  ASSERT_NO_FATAL_FAILURE(vantrel({"issue-passwords"}));
  // p3's address is refused, which bounces to p40; the batch's own message to p40
  // is held back, while the bounces to p40 go through.
  const std::string conf = gameDir + "/mail/exim.conf";
  std::string text = readFile(conf);
  const std::string routers = "begin routers\n";
  ASSERT_NE(text.find(routers), std::string::npos);
  text.insert(text.find(routers) + routers.size(),
              "\nrefuse:\n  driver = redirect\n  local_parts = p3\n  allow_fail\n"
              "  data = :fail: no such player\n"
              "\nhold:\n  driver = redirect\n  local_parts = p40\n"
              "  senders = p40@example.org\n  allow_defer\n  data = :defer: held\n");
  std::ofstream(conf) << text;
  ASSERT_NO_FATAL_FAILURE(prepare("batch"));
  const CgiAnswer a = sendBatch("batch");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.page.find("   Messages in the batch: 40; accepted by the mail transfer agent: 40; "
                        "delivered: 38.\n"),
            std::string::npos)
      << a.page;
  // The bounces did arrive.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(inbox)) files++;
  EXPECT_GT(files, 38u);
  // Both players get their mail again with the next batch.
  ASSERT_NO_FATAL_FAILURE(prepare("next"));
  EXPECT_EQ(recipientsIn("next"), (std::set<std::string>{"p3@example.org", "p40@example.org"}));
}

TEST_F(MailSendTest, ARefusedAddressBetweenTwoGoodOnesKeepsTheBatchWhole) {
  // Symptom: the console's generate-mail wrote "fay@-bad-.org" into its batch, and
  // "sendmail -bS" ended with status 2 at her "RCPT TO:", delivering neither of
  // the good players' messages around her; sent from the web, the page said
  // "accepted 0, delivered 0".
  for (const auto& [name, address] :
       std::vector<std::pair<std::string, std::string>>{{"Ann Archer", "ann@example.org"},
                                                        {"Fay Fox", "fay@example.org"},
                                                        {"Bob Baker", "bob@example.org"}})
    ASSERT_NO_FATAL_FAILURE(
        vantrel({"add-player-with-assassin"},
                testsupport::playerAnswers({name, address, "Town", "Room", "", ""}) + "y\n\ny\n"));
  // Stored before the address rule was applied where addresses are typed in.
  sql("UPDATE " + t("_players") + " SET email = 'fay@-bad-.org' WHERE name = 'Fay Fox'");
  const std::set<std::string> good = {"ann@example.org", "bob@example.org"};
  const std::string leftOut =
      "<p>\n   These players get no email: the mail transfer agent cannot take their "
      "address.\n</p>\n<ul>\n   <li>Fay Fox &lt;fay@-bad-.org&gt;</li>\n</ul>\n";

  // The console names her and leaves her out; the agent takes the batch whole.
  auto r = console({"generate-mail", "-o", "console"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vantrel: Fay Fox <fay@-bad-.org> gets no email: the mail transfer agent cannot take "
            "that address.\n");
  EXPECT_EQ(recipientsIn("console"), good);
  emptyInbox();
  r = testsupport::runProgram({sendmail, "-bS"}, readFile(gameDir + "/console"));
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> got;
  for (const auto& [address, read] : readBack()) got.insert(address);
  EXPECT_EQ(got, good);
  // Her mail flag stays unsent: the next batch wants her still, and names her.
  EXPECT_EQ(marked(), "2\n");
  CgiAnswer a = mail("pass=2&output=web", sendmail);
  EXPECT_NE(a.page.find("There is nothing to send: no player gets an email now.\n</p>\n" + leftOut),
            std::string::npos)
      << a.page;

  // The web program's own batch, and the console's sent from the web.
  for (const std::string made : {"web", "console"}) {
    SCOPED_TRACE(made);
    unmarkMailed();
    const std::string name = made + "2";
    if (made == "web") {
      a = mail("pass=2&output=" + name, "");
      EXPECT_NE(a.page.find(leftOut + "<hr/>"), std::string::npos) << a.page;
    } else {
      ASSERT_EQ(console({"generate-mail", "-o", name}).status, 0);
      a = mail("pass=2&output=" + name, "");
      EXPECT_NE(a.page.find("holds a batch already, which has not been sent"), std::string::npos)
          << a.page;
    }
    EXPECT_EQ(recipientsIn(name), good);
    a = sendBatch(name);
    EXPECT_NE(a.page.find("   Email sent.\n   Messages in the batch: 2; accepted by the mail "
                          "transfer agent: 2; delivered: 2.\n"),
              std::string::npos)
        << a.page;
    EXPECT_EQ(readBack().size(), 2u);
    EXPECT_EQ(marked(), "2\n");
  }
}

TEST_F(MailSendTest, AKillOrALostDatabaseWhileABatchIsMadeLeavesNoBatchToSendUnstored) {
  // Symptom: generate-mail killed between writing its batch and committing left a
  // complete batch whose changes were never stored: sent, and the next batch held
  // the same messages again (the player got "Your NEW password" twice). The web's
  // left "email.NAME" without ".flags", which Generate Mail then offered to send.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  ASSERT_NO_FATAL_FAILURE(vantrel({"issue-passwords"}));
  std::set<std::string> everyone;
  for (const auto& [address, name] : names) everyone.insert(address);

  struct Outcome {
    int status;
    std::string said;
  };
  using Run = std::function<Outcome(const std::string&, const std::map<std::string, std::string>&)>;
  const std::vector<std::pair<std::string, Run>> programs = {
      {"console",
       [&](const std::string& output, const std::map<std::string, std::string>& env) {
         // At the wall clock's time, as the web program acts: the password plugin
         // marks a password as mailed at that time.
         std::map<std::string, std::string> all = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
         all.insert(env.begin(), env.end());
         const auto r = testsupport::runProgram({testsupport::builtProgram("vantrel"), "-f",
                                                 configPath, "generate-mail", "-o", output},
                                                "", all, gameDir);
         return Outcome{r.status, r.err};
       }},
      {"web",
       [&](const std::string& output, const std::map<std::string, std::string>& env) {
         const CgiAnswer a = mail("pass=2&output=" + output, "", env);
         return Outcome{a.status, a.page + a.err};
       }},
  };
  for (const auto& [program, run] : programs) {
    SCOPED_TRACE(program);
    // A whole run, its steps and statements logged: which of them make the batch.
    const std::string log = gameDir + "/fault.log";
    std::filesystem::remove(log);
    unmarkMailed();
    ASSERT_EQ(run(program + "-count", testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}}))
                  .status,
              0);
    std::vector<std::pair<std::string, std::string>> faults;  // (setting, value)
    bool inserted = false;
    for (const std::string& line : testsupport::linesOf(log)) {
      if (line.rfind("sql ", 0) == 0) {
        // The connection lost as the messages' changes are written, and as they commit.
        const std::string n = line.substr(4, line.find(' ', 4) - 4);
        const std::string statement = line.substr(line.find(' ', 4) + 1);
        if (!inserted && statement.rfind("INSERT INTO " + t("_statechanges"), 0) == 0) {
          faults.emplace_back("VANTREL_FAULT_SQL_CUT", n);
          inserted = true;
        } else if (inserted && statement.rfind("COMMIT", 0) == 0) {
          faults.emplace_back("VANTREL_FAULT_SQL_CUT", n);
          inserted = false;
        }
      } else if (line.find("/" + program + "-count") != std::string::npos) {
        faults.emplace_back("VANTREL_FAULT_KILL_STEP", line.substr(0, line.find(' ')));
      }
    }
    ASSERT_GE(faults.size(), 7u);
    for (size_t i = 0; i < faults.size(); i++) {
      SCOPED_TRACE(faults[i].first + "=" + faults[i].second);
      unmarkMailed();
      const std::string cut = program + "-cut" + std::to_string(i);
      const std::string next = program + "-next" + std::to_string(i);
      const Outcome stopped =
          run(cut, testsupport::faultEnv(gameDir, {{faults[i].first, faults[i].second}}));
      EXPECT_NE(stopped.status, 0) << stopped.said;
      // The next run finishes or clears what the stopped one left, then makes its own.
      const Outcome after = run(next, {});
      ASSERT_EQ(after.status, 0) << after.said;
      // Every player is in exactly one batch that can be sent: none twice, none lost.
      std::multiset<std::string> held;
      for (const std::string& name : {cut, next}) {
        EXPECT_FALSE(std::filesystem::exists(gameDir + "/" + name + ".flags.pending")) << name;
        if (!std::filesystem::exists(gameDir + "/" + name)) continue;
        EXPECT_TRUE(std::filesystem::exists(gameDir + "/" + name + ".flags")) << name;
        for (const std::string& to : mailagent::recipientsOf(readFile(gameDir + "/" + name)))
          held.insert(to);
      }
      EXPECT_EQ(held, std::multiset<std::string>(everyone.begin(), everyone.end()))
          << stopped.said << "\n"
          << after.said;
    }
  }
  // Nothing of the stopped runs is left in the game folder.
  for (const auto& entry : std::filesystem::directory_iterator(gameDir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(MailSendTest, AForcedBatchThatFailsIsOfferedAgainAsItWas) {
  // Symptom: a forced batch with the umpire's text that was not all delivered said
  // "Their mail flags were given back, so the next Generate Mail includes them
  // again", but the next Generate Mail held no message for them, and the umpire's
  // text was gone.
  ASSERT_NO_FATAL_FAILURE(addPlayers("Ann Archer"));
  // Everyone has had their mail: nothing is outstanding.
  ASSERT_NO_FATAL_FAILURE(prepare("first"));
  ASSERT_NE(mail("pass=3&output=first", sendmail).page.find("   Email sent."), std::string::npos);

  refuse({"p3", "p17"});
  const std::string text = "Meet at the fountain at noon.";
  CgiAnswer a = mail("pass=2&force=on&output=forced&text=" + formEncode(text), "");
  ASSERT_NE(a.page.find("has been stored in the file 'forced'."), std::string::npos) << a.page;
  const std::string forced = readFile(gameDir + "/forced");
  a = sendBatch("forced");
  EXPECT_NE(a.page.find("   Messages in the batch: 40; accepted by the mail transfer agent: 40; "
                        "delivered: 38.\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<p>\n   These players' emails were not delivered. They are kept as they "
                        "were, with this batch's own text, in the new batch 'forced-again', "
                        "which has not been sent; their mail flags stay with it. Send it when "
                        "the mail transfer agent works again:\n</p>\n<ul>\n"
                        "   <li>Spieler Nummer 3 Ünal &lt;p3@example.org&gt;</li>\n"
                        "   <li>Spieler Nummer 17 Ünal &lt;p17@example.org&gt;</li>\n</ul>\n"),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find("<input type=\"hidden\" name=\"output\" value=\"forced-again\""),
            std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("given back"), std::string::npos) << a.page;
  // The two messages, byte for byte as the forced batch held them.
  const std::vector<std::string> all = mailagent::messagesOf(forced);
  ASSERT_EQ(all.size(), 40u);
  EXPECT_EQ(readFile(gameDir + "/forced-again"), all[2] + all[16]);
  // A plain Generate Mail holds nothing: the batch to send again is theirs.
  EXPECT_NE(mail("pass=2&output=plain", "").page.find("There is nothing to send"),
            std::string::npos);

  refuse({});
  a = sendBatch("forced-again");
  EXPECT_NE(a.page.find("   Email sent.\n   Messages in the batch: 2; accepted by the mail "
                        "transfer agent: 2; delivered: 2.\n"),
            std::string::npos)
      << a.page;
  const std::map<std::string, Read> got = readBack();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.count("p3@example.org") + got.count("p17@example.org"), 2u);
  EXPECT_NE(readFile(gameDir + "/mail/delivered/new/" +
                     std::filesystem::directory_iterator(inbox)->path().filename().string())
                .find(text),
            std::string::npos);
}

TEST_F(MailSendTest, TheAgentsComplaintAboutItsOwnUserStaysOffThePage) {
  // Symptom: the send page showed the agent's own "LOG: MAIN PANIC exim user lost
  // privilege for using -C option" lines to the umpire.
  // As the web server's user, the private Exim complains so at every run: it runs
  // as the user it is configured for, with a configuration of its own.
  const std::string dir = gameDir + "/mail-nobody";
  const auto made = testsupport::runProgram(
      {std::string(VANTREL_SOURCE_DIR) + "/scripts/localmail.sh", dir, "nobody"});
  // Kept elsewhere when nobody cannot reach the build's folder: removed there too.
  struct Removed {
    std::string link;
    ~Removed() {
      std::error_code ignored;
      const auto real = std::filesystem::canonical(link, ignored);
      if (!ignored && real != link) std::filesystem::remove_all(real, ignored);
    }
  } removed{dir};
  ASSERT_EQ(made.status, 0) << made.err;
  // The program it prints: where nobody reaches it, should the build's folder be
  // closed to nobody.
  std::string sendmail = made.out;
  while (!sendmail.empty() && sendmail.back() == '\n') sendmail.pop_back();
  sendmail = sendmail.substr(sendmail.rfind('\n') + 1);
  const std::string agent = gameDir + "/as-nobody";
  std::ofstream(agent) << "#!/bin/sh\nexec runuser -u nobody -- " << sendmail << " \"$@\"\n";
  std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
  // One address refused, so that the page stays to say what went wrong.
  std::string conf = readFile(dir + "/exim.conf");
  const std::string routers = "begin routers\n";
  conf.insert(conf.find(routers) + routers.size(),
              "\nrefuse:\n  driver = redirect\n  local_parts = p2\n  allow_fail\n"
              "  data = :fail: no such player\n");
  std::ofstream(dir + "/exim.conf") << conf;
  for (int i = 1; i <= 3; i++) {
    const std::string n = std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(vantrel(
        {"add-player-with-assassin"},
        testsupport::playerAnswers({"Player " + n, "p" + n + "@example.org", "", "", "", ""}) +
            "y\n\ny\n"));
  }
  ASSERT_NO_FATAL_FAILURE(prepare("batch"));
  const CgiAnswer a = mail("pass=3&output=batch", agent);
  ASSERT_NE(a.page.find("   Messages in the batch: 3; accepted by the mail transfer agent: 3; "
                        "delivered: 2.\n"),
            std::string::npos)
      << a.page << a.err;
  EXPECT_NE(a.err.find("exim user lost privilege for using -C option"), std::string::npos) << a.err;
  EXPECT_EQ(a.page.find("PANIC"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("LOG:"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("lost privilege"), std::string::npos) << a.page;
}

}  // namespace
}  // namespace oxmere
