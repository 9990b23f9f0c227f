// The console's state, mail, page and kill-tree commands run end to end.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "console/VantrelTest.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

using testsupport::readFile;

class StateCommandsTest : public testsupport::PublishingGame<VantrelTest> {
 protected:
  testsupport::Publishing publishing() override {
    return {.pagesFolder = false,
            .newsDates = {"8-1-2027 0:00:00"},
            .listPages = {{1, "players"}, {3, "never"}}};
  }
  // A player with every detail and an active assassin (no pseudonym).
  void addFullPlayer(const std::string& name, const std::string& notes) {
    addAssassin({name, name + "@example.org", "King's", "1 Main St", "", notes}, "");
  }
  // Assassin `killer` kills `victim` on a visible event at `time` (ms).
  void killRow(int killer, int victim, const std::string& time) {
    int eid = addEventRow("[P1] killed [P2]", time);
    // Psid 0 stands for "own name": no such row, so the reference is not enforced.
    sql("SET FOREIGN_KEY_CHECKS=0; INSERT INTO " + t("_eventparticipants") +
        " (eid, aid, psid, pindex) VALUES (" + std::to_string(eid) + ", " + std::to_string(killer) +
        ", 0, 1)" +
        (killer == victim
             ? ""
             : ", (" + std::to_string(eid) + ", " + std::to_string(victim) + ", 0, 2)"));
    sql("INSERT INTO " + t("_statechanges") +
        " (class, event, assassin, pluginName, field, processed, value) VALUES ('oxmere.Death', " +
        std::to_string(eid) + ", " + std::to_string(victim) +
        ", 'vanilla', 'killed-by', 0, '__::oxmere.Assassin(" + std::to_string(killer) + ")')");
  }
  std::string mailOf(const std::string& name) {
    return "MAIL FROM:umpire@example.org\n"
           "RCPT TO:" +
           name +
           "@example.org\n"
           "DATA\n"
           "From: umpire@example.org\n"
           "Subject: The Ketterby\n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n";
  }
  std::string detailsOf(const std::string& name, const std::string& notes) {
    return "Your Details:\n"
           "           Name: " +
           name +
           "\n"
           "        Address: 1 Main St\n"
           "        College: King's\n"
           "   Water Status: No Water\n"
           "          Notes: " +
           notes +
           "\n"
           "\n\n.\n";
  }
};

TEST_F(StateCommandsTest, DumpStateAndKillTree) {
  addAssassin("Ann", "Fox");
  addAssassin("Bob", "");
  auto r = vantrel({"dump-killtree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "digraph KillTree {\n}\n");

  killRow(1, 2, "1803119400000");
  killRow(2, 2, "1803119500000");  // the umpire's own way of marking a death
  r = vantrel({"dump-killtree"});
  EXPECT_EQ(r.out, "digraph KillTree {\n\"Ann\" -> \"Bob\";\n\"Bob\" -> \"Bob\";\n}\n");

  r = vantrel({"dump-state"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "*** Assassin played by Ann\n"
            "vanilla, active => true\n"
            "vanilla, address => \n"
            "vanilla, alive => true\n"
            "vanilla, college => \n"
            "vanilla, email => \n"
            "vanilla, name => Ann\n"
            "vanilla, notes => \n"
            "vanilla, pseudonym => Fox\n"
            "vanilla, waterstatus => No Water\n"
            "Fox\n"
            "*** Assassin played by Bob\n"
            "vanilla, active => true\n"
            "vanilla, address => \n"
            "vanilla, alive => false\n"
            "vanilla, college => \n"
            "vanilla, email => \n"
            "vanilla, name => Bob\n"
            "vanilla, notes => \n"
            "vanilla, waterstatus => No Water\n");
}

TEST_F(StateCommandsTest, UpdateStateWithNoQuestionsAddsNoEvent) {
  addAssassin("Ann", "");
  const std::string before = sql("SELECT COUNT(*) FROM " + t("_events"));
  const auto r = vantrel({"update-state"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges")), "1\n");
}

TEST_F(StateCommandsTest, MailBatchForcedAndNone) {
  addFullPlayer("Ann", ".hidden");
  addFullPlayer("Bob", "");
  killRow(1, 2, "1803119400000");  // Bob is dead: no mail
  const std::string out = gameDir + "/batch";

  // A batch of no message is one empty line, as it always was: nobody sends it.
  auto r = vantrel({"generate-mail", "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(out), "\n");

  r = vantrel({"generate-mail", "-a", "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(out), mailOf("Ann") + "\n" + detailsOf("Ann", ".hidden"));
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // Symptom: the batch, full of players' details, was readable by everybody.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StateCommandsTest, ABatchWrittenAsRootBelongsToTheFoldersOwnerAndGroup) {
  // Symptom: a batch the console wrote as root was "-rw------- root": the web
  // server could not read it, and its Send said the mail transfer agent could not
  // be started.
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  addFullPlayer("Ann", "");
  const struct passwd* owner = ::getpwnam("nobody");
  const struct group* group = ::getgrnam("nogroup");
  ASSERT_TRUE(owner && group);
  const std::string folder = gameDir + "/served";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(::chown(folder.c_str(), owner->pw_uid, group->gr_gid), 0);
  struct Case {
    mode_t folder, batch;
  };
  // A group that may write the folder (the web server's, as localweb.sh hands the
  // game folder over) may read the batch; otherwise its owner alone.
  for (const Case& c : {Case{02770, 0660}, Case{0755, 0600}}) {
    SCOPED_TRACE(c.folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    const auto r = vantrel({"generate-mail", "-a", "-o", folder + "/batch"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string file : {"batch", "batch.flags"}) {
      SCOPED_TRACE(file);
      struct stat st {};
      ASSERT_EQ(::stat((folder + "/" + file).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, owner->pw_uid);
      EXPECT_EQ(st.st_gid, group->gr_gid);
      EXPECT_EQ(st.st_mode & 07777, c.batch);
    }
  }
}

// Symptom: with "-e" the extra text followed the subject line directly, so it was
// read as more mail headers; lines beginning "." ended the message early.
TEST_F(StateCommandsTest, KillTreeEscapesQuotesAndBackslashesInNames) {
  // Symptom: a name with a quote was written as it is and broke the graph.
  addAssassin("Ann \"Ace\"", "");
  addAssassin("Bob\\", "");
  killRow(1, 2, "1803119400000");
  const auto r = vantrel({"dump-killtree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "digraph KillTree {\n\"Ann \\\"Ace\\\"\" -> \"Bob\\\\\";\n}\n");
}

TEST_F(StateCommandsTest, ExtraTextAfterTheHeadersAndDotStuffed) {
  addFullPlayer("Ann", "");
  const std::string extra = gameDir + "/extra";
  std::ofstream(extra) << "Game starts Monday.\n.\n.. and ends soon\n";
  const auto r = vantrel({"generate-mail", "-a", "-e", extra, "-o", gameDir + "/batch"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(gameDir + "/batch"), mailOf("Ann") +
                                              "\n"
                                              "Game starts Monday.\n"
                                              "..\n"
                                              "... and ends soon\n"
                                              "\n" +
                                              detailsOf("Ann", ""));
}

TEST_F(StateCommandsTest, MailFileErrors) {
  addFullPlayer("Ann", "");
  auto r = vantrel({"generate-mail", "-a", "-e", gameDir + "/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vantrel: I/O error while doing generate-mail\n", 0), 0u) << r.err;
  r = vantrel({"generate-mail", "-o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: I/O error while doing generate-mail\nno output file given to -o\n");
}

TEST_F(StateCommandsTest, MailExtraTextFromADirectoryIsAnIOError) {
  // Symptom: a directory given to -e read as an empty extra text and the mail went out.
  addFullPlayer("Ann", "");
  const std::string out = gameDir + "/batch";
  const auto r = vantrel({"generate-mail", "-a", "-e", gameDir, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vantrel: I/O error while doing generate-mail\n" + gameDir + ": Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(StateCommandsTest, GeneratePagesWritesEveryPageWellFormedAndRendered) {
  addAssassin("Ann", "Fox");
  addAssassin("Bob <b>", "");
  killRow(1, 2, "1801440000000");  // 1-2-2027, after the news date: page 01
  const auto r = vantrel({"generate-pages"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* base : {"news00", "news01", "updates", "headlines", "players"}) {
    SCOPED_TRACE(base);
    const std::string xml = gameDir + "/" + base + ".xml";
    EXPECT_EQ(testsupport::wellFormedErrors(xml), "");
    EXPECT_NE(readFile(gameDir + "/" + base + ".html").find("<html"), std::string::npos);
  }
  EXPECT_TRUE(testsupport::fileExists(gameDir + "/updates-admin.html"));
  EXPECT_TRUE(testsupport::fileExists(gameDir + "/headlines-admin.html"));
  // Template 2 is missing, so template 3 is never reached.
  EXPECT_FALSE(testsupport::fileExists(gameDir + "/never.xml"));
  const std::string news = readFile(gameDir + "/news01.xml");
  EXPECT_NE(news.find("<headline><colour type=\"alive3\">Ann</colour> killed <colour "
                      "type=\"dead2\">Bob &lt;b&gt;</colour>"),
            std::string::npos)
      << news;
  const std::string players = readFile(gameDir + "/players.xml");
  EXPECT_NE(players.find("<td>Fox</td>"), std::string::npos) << players;
  EXPECT_NE(players.find("<td>Bob &lt;b&gt;</td>"), std::string::npos) << players;
  EXPECT_NE(readFile(gameDir + "/players.html").find("Bob &lt;b&gt;"), std::string::npos);
}

// The same game with a style sheet xsltproc cannot use.
class BrokenStyleSheetTest : public StateCommandsTest {
 protected:
  std::map<std::string, std::string> vanillaProperties() override {
    auto properties = StateCommandsTest::vanillaProperties();
    properties["xsl-file"] = std::string(VANTREL_SOURCE_DIR) + "/demo/no-such-style.xsl";
    return properties;
  }
};

TEST_F(BrokenStyleSheetTest, APageThatFailsToRenderFailsTheCommandAndNamesThePage) {
  // Symptom: xsltproc failed, generate-pages still exited 0 and the page stayed stale.
  addAssassin("Ann", "Fox");
  const auto r = vantrel({"generate-pages"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("vantrel: I/O error while doing generate-pages\ncannot render " + gameDir +
                       "/news00.html from "),
            std::string::npos)
      << r.err;
  // xsltproc's own reason is in the failure's message, not only in its output before.
  EXPECT_NE(r.err.find("news00.xml: cannot parse " + std::string(VANTREL_SOURCE_DIR) +
                       "/demo/no-such-style.xsl\n"),
            std::string::npos)
      << r.err;
  // Neither half of the failed page was put in place, and no temporary file is left.
  EXPECT_FALSE(testsupport::fileExists(gameDir + "/news00.xml"));
  EXPECT_FALSE(testsupport::fileExists(gameDir + "/news00.html"));
  for (const auto& entry : std::filesystem::directory_iterator(gameDir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace oxmere
