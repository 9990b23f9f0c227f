// The console's event and report commands run end to end, the report editor
// through the support library and without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "console/VantrelTest.h"

namespace oxmere {
namespace {

namespace fs = std::filesystem;

const std::string kAnnBob = "1: Ann (associated assassin #1)\n2: Bob (associated assassin #2)\n";

std::string writeFile(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EventReportCommandsTest : public VantrelTest {
 protected:
  std::string events() {
    return sql("SELECT eid, headline, time, active, visible FROM " + t("_events") +
               " ORDER BY eid");
  }
  std::string reports() {
    return sql("SELECT rid, event, assassin, pseudonym, text FROM " + t("_reports") +
               " ORDER BY rid");
  }
  // An event "Something" at 20-2-2027 10:30:00 with Ann (as Shadow) as participant 1.
  int eventWithAnn() {
    addAssassin("Ann", "Shadow");
    const int eid = addEventRow("Something");
    sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, " +
        std::to_string(eid) + ", 1, 1)");
    return eid;
  }
};

TEST_F(EventReportCommandsTest, AddEventWithTwoParticipantsAndADeath) {
  addAssassin("Ann", "Shadow");
  addAssassin("Bob", "Blade");
  const std::string input =
      "1\n2\n0\n"                    // the assassins
      "1\n0\n"                       // Ann as Shadow, Bob under his own name
      "20-2-2027 10:30:00\n\n\nn\n"  // time, default headline, active, not visible
      "2\n1\n"                       // Bob killed by Ann
      "1\n0\n"                       // a victim without killer adds nothing
      "\n";                          // correct
  const auto r = vantrel({"add-event"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pick = kAnnBob + kPick;
  EXPECT_EQ(
      r.out,
      "Select the assassins involved in the event: \n" + pick + pick + pick +
          "Select pseudonym for Ann\n1: Shadow\n" + kPick + "Select pseudonym for Bob\n1: Blade\n" +
          kPick + "(1): Ann (associated assassin #1)\n(2): Bob (associated assassin #2)\n" +
          "Event Time: (1-3-2027 12:00:00): Headline: ([P1] killed [P2]): Make Active? (Y/n)"
          "Make Visible? (Y/n)Enter Deaths:\n" +
          "Select victim: \n" + pick + "Select killer: \n" + pick + "Select victim: \n" + pick +
          "Select killer: \n" + pick + "Is this correct? (Y/n)Event added succesfully.\n");
  EXPECT_EQ(
      sql("SELECT eid, headline, time, active, visible FROM " + t("_events") + " WHERE eid = 3"),
      "3\t[P1] killed [P2]\t1803119400000\t1\t0\n");
  EXPECT_EQ(sql("SELECT aid, psid, pindex FROM " + t("_eventparticipants") + " ORDER BY pindex"),
            "1\t1\t1\n2\t0\t2\n");
  EXPECT_EQ(
      sql("SELECT class, assassin, field, value FROM " + t("_statechanges") + " WHERE event = 3"),
      "oxmere.Death\t2\tkilled-by\t__::oxmere.Assassin(1)\n");
}

TEST_F(EventReportCommandsTest, AssassinPickedTwiceTakesPartOnce) {
  // Symptom: an assassin picked twice made the event's write fail after its
  // participant rows were gone.
  addAssassin("Ann", "Shadow");
  const auto r = vantrel({"add-event"}, "1\n1\n0\n1\n\nSolo\n\n\n0\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pick = "1: Ann (associated assassin #1)\n" + kPick;
  EXPECT_EQ(r.out.substr(0, r.out.find("Select pseudonym")),
            "Select the assassins involved in the event: \n" + pick + pick +
                "Ann (associated assassin #1) is already in this event\n" + pick);
  EXPECT_EQ(sql("SELECT aid, psid, pindex FROM " + t("_eventparticipants")), "1\t1\t1\n");
  EXPECT_EQ(sql("SELECT headline FROM " + t("_events") + " WHERE eid = 2"), "Solo\n");
}

TEST_F(EventReportCommandsTest, AddEventNotConfirmedAddsNoEventAndNoReport) {
  for (const std::string command : {"add-event", "add-event-with-report"}) {
    SCOPED_TRACE(command);
    const auto r = vantrel({command}, "0\n\nNothing\n\n\n0\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "Select the assassins involved in the event: \n" + kPick +
            "Event Time: (1-3-2027 12:00:00): Headline: ([P1] killed [P2]): Make Active? (Y/n)"
            "Make Visible? (Y/n)Enter Deaths:\nSelect victim: \n" +
            kPick + "Is this correct? (Y/n)Abort.\n");
  }
  EXPECT_EQ(events(), "");
  EXPECT_EQ(reports(), "");
}

TEST_F(EventReportCommandsTest, EditEvent) {
  const int eid = addEventRow("Something");
  const std::string menu =
      "Select Event to edit: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
      "Event Time: (20-2-2027 10:30:00): Headline: (Something): Make Active? (Y/n)"
      "Make Visible? (Y/n)Is this correct? (Y/n)";
  const std::string id = std::to_string(eid);

  // Symptom: the success line came before the time was read, and a time that is
  // not one then failed the run. Now nothing is said or applied.
  auto r = vantrel({"edit-event"}, "1\nsoon\nOther\nn\nn\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, menu);
  EXPECT_EQ(r.err,
            "vantrel: Error parsing data while doing edit-event\nUnparseable date: \"soon\"\n");
  EXPECT_EQ(events(), id + "\tSomething\t1803119400000\t1\t1\n");

  r = vantrel({"edit-event"}, "1\n21-2-2027 9:00:00\nOther\nn\n\ny\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, menu + "Event added succesfully.\n");
  EXPECT_EQ(events(), id + "\tOther\t1803200400000\t0\t1\n");

  r = vantrel({"edit-event"}, "1\n\nNo\n\n\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Event to edit: \n1: [21-2-2027 9:00:00] Other\n" + kPick +
                       "Event Time: (21-2-2027 9:00:00): Headline: (Other): Make Active? (y/N)"
                       "Make Visible? (Y/n)Is this correct? (Y/n)Abort.\n");
  EXPECT_EQ(events(), id + "\tOther\t1803200400000\t0\t1\n");
}

TEST_F(EventReportCommandsTest, AddReportThroughTheEditor) {
  const int eid = eventWithAnn();
  // The program finds its support library in the working folder.
  fs::copy_file(VANTREL_BINARY_DIR "/vantrel.so", gameDir + "/vantrel.so");
  const std::string log = gameDir + "/editor.log";
  const std::string editor = writeFile(gameDir + "/editor.sh",
                                       "#!/bin/sh\n"
                                       "echo \"$1\" >> '" +
                                           log +
                                           "'\n"
                                           "stat -c '%a %F' \"$1\" >> '" +
                                           log +
                                           "'\n"
                                           "cat \"$1\" >> '" +
                                           log +
                                           "'\n"
                                           "printf 'line one\\nline two' > \"$1\"\n",
                                       true);
  auto r = vantrel({"add-report"}, "1\n1\n1\n\n", {{"EDITOR", editor}}, gameDir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Event to add report to: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
                       "Select Reporting Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Select Pseudonym for Assassin: \n1: Shadow\n" + kPick +
                       "Add report? (Y/n)Report added succesfully.\n");
  EXPECT_EQ(reports(), "1\t" + std::to_string(eid) + "\t1\t1\tline one\\nline two\\n\n");

  // The editor got a new, private, empty file, removed once it was read back.
  std::string logged = readFile(log);
  const std::string name = logged.substr(0, logged.find('\n'));
  EXPECT_EQ(name.rfind("/tmp/tmp.ass.", 0), 0u) << name;
  EXPECT_EQ(logged, name + "\n600 regular empty file\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;

  // edit-report hands the editor the old text with a line feed after it.
  fs::remove(log);
  r = vantrel({"edit-report"}, "1\n0\n\n", {{"EDITOR", editor}}, gameDir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Report: \n1: Report by Ann on Something\n" + kPick +
                       "Select Reporting Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Adding Comment\nCorrect? (Y/n)Report updated succesfully.\n");
  logged = readFile(log);
  const std::string second = logged.substr(0, logged.find('\n'));
  EXPECT_EQ(logged, second + "\n600 regular file\nline one\nline two\n\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(second))) << second;
  EXPECT_EQ(reports(), "1\t" + std::to_string(eid) + "\tNULL\tNULL\tline one\\nline two\\n\n");
}

TEST_F(EventReportCommandsTest, ReportsWithoutTheSupportLibrary) {
  const int eid = eventWithAnn();
  const std::string e = std::to_string(eid);
  // From standard input: the question after it meets the end of input and says yes.
  auto r = vantrel({"add-report"}, "1\n0\na\nb\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Event to add report to: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
                       "Select Reporting Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Adding Comment\nEnter Report Text (end with ^D):\nAdd report? (Y/n)Report "
                       "added succesfully.\n");
  EXPECT_EQ(reports(), "1\t" + e + "\tNULL\tNULL\ta\\nb\\n\n");

  // edit-report skips both command lines and keeps the text, one line feed longer.
  r = vantrel({"edit-report"}, "1\n1\n1\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Report: \n1: Comment on Something\n" + kPick +
                       "Select Reporting Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Select Pseudonym for Assassin: \n1: Shadow\n" + kPick +
                       "Not doing exec(), native library not loaded\n"
                       "Not doing exec(), native library not loaded\n"
                       "Correct? (Y/n)Report updated succesfully.\n");
  EXPECT_EQ(reports(), "1\t" + e + "\t1\t1\ta\\nb\\n\\n\n");
}

TEST_F(EventReportCommandsTest, AddReportFromAFile) {
  const int eid = eventWithAnn();
  const std::string file = writeFile(gameDir + "/report.txt", "It's done.\n\\o/");
  // A stray word after the command word is ignored; "-r" takes the next word.
  auto r = vantrel({"add-report", "extra", "-r", file}, "1\n0\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Event to add report to: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
                       "Select Reporting Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Adding Comment\nReport Text:\nIt's done.\n\\o/\nAdd report? (Y/n)Report "
                       "added succesfully.\n");
  EXPECT_EQ(reports(), "1\t" + std::to_string(eid) + "\tNULL\tNULL\tIt's done.\\n\\\\o/\n");

  r = vantrel({"add-report", "-r", gameDir + "/missing.txt"}, "1\n0\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vantrel: I/O error while doing add-report\n" + gameDir +
                       "/missing.txt: No such file or directory\n");
}

TEST_F(EventReportCommandsTest, AReportTooLargeOnceItsPlaceholdersAreFilledIsRefused) {
  // A report of "[P1]" 16,383 times (65,532 bytes typed) grew a news page by
  // megabytes: the pages fill each "[P1]" with a coloured name.
  const int eid = eventWithAnn();
  std::string text;
  for (int i = 0; i < 16383; ++i) text += "[P1]";
  const std::string file = writeFile(gameDir + "/report.txt", text);
  auto r = vantrel({"add-report", "-r", file}, "1\n1\n1\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("The report text is too long once its placeholders are filled as the "
                        "pages fill them: ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(" bytes, at most 65535.\n"), std::string::npos) << r.err;
  EXPECT_EQ(reports(), "");
  // A few dozen placeholders are still taken.
  writeFile(file, text.substr(0, 4 * 40));
  r = vantrel({"add-report", "-r", file}, "1\n1\n1\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT event, assassin, pseudonym, LENGTH(text) FROM " + t("_reports")),
            std::to_string(eid) + "\t1\t1\t160\n");
}

TEST_F(EventReportCommandsTest, ADeathBeforeTheVictimsLaterEventsIsAddedWithAWarning) {
  // An event dated before the victim's later events made them act after their
  // death on the pages; the umpire, who may record events out of order, is told.
  addAssassin("Ann", "Shadow");
  addAssassin("Bob", "Blade");
  const int later = addEventRow("Later");
  sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (2, " +
      std::to_string(later) + ", NULL, 1)");
  const auto r = vantrel({"add-event"},
                         "1\n2\n0\n1\n0\n19-2-2027 10:30:00\nEarlier\n\n\n"
                         "2\n1\n"  // Bob killed by Ann, before "Later"
                         "1\n2\n"  // Ann killed by Bob: Ann takes part in nothing later
                         "0\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pick = kAnnBob + kPick;
  const std::string deaths = r.out.substr(r.out.find("Enter Deaths:\n"));
  EXPECT_EQ(deaths, "Enter Deaths:\nSelect victim: \n" + pick + "Select killer: \n" + pick +
                        "Warning: Bob (associated assassin #2) takes part in event " +
                        std::to_string(later) +
                        " at 20-2-2027 10:30:00 (\"Later\"), after this death.\n"
                        "Select victim: \n" +
                        pick + "Select killer: \n" + pick + "Select victim: \n" + pick +
                        "Is this correct? (Y/n)Event added "
                        "succesfully.\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_statechanges") + " WHERE class = 'oxmere.Death'"),
            "2\n");
}

TEST_F(EventReportCommandsTest, TheWarningCountsOneMoreLaterEventInTheSingular) {
  // The umpire's warning read "and 1 later events".
  addAssassin("Ann", "Shadow");
  addAssassin("Bob", "Blade");
  const int later = addEventRow("Later");
  // A day after "Later".
  const int last = addEventRow("Last", "1803205800000");
  for (int eid : {later, last})
    sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (2, " +
        std::to_string(eid) + ", NULL, 1)");
  const auto r = vantrel({"add-event"},
                         "1\n2\n0\n1\n0\n19-2-2027 10:30:00\nEarlier\n\n\n"
                         "2\n1\n"  // Bob killed by Ann, before "Later" and "Last"
                         "0\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Warning: Bob (associated assassin #2) takes part in event " +
                       std::to_string(later) +
                       " at 20-2-2027 10:30:00 (\"Later\") and 1 later event, after this death.\n"),
            std::string::npos)
      << r.out;
}

TEST_F(EventReportCommandsTest, AddReportFromADirectoryIsAnIOErrorAndStoresNothing) {
  // Symptom: a directory given to -r read as an empty file, so the report came from
  // standard input instead and the run ended with status 0.
  eventWithAnn();
  const auto r = vantrel({"add-report", "-r", gameDir}, "1\n0\ntyped\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vantrel: I/O error while doing add-report\n" + gameDir + ": Is a directory\n");
  EXPECT_EQ(reports(), "");
}

TEST_F(EventReportCommandsTest, NothingToPickEndsTheReportCommands) {
  struct Case {
    std::string command, out;
  } cases[] = {
      {"add-report", "Select Event to add report to: \n" + kPick + "No event selected, exiting\n"},
      {"edit-report", "Select Report: \n" + kPick + "No report selected, exiting\n"},
      {"edit-event", "Select Event to edit: \n" + kPick + "No Event Selected! Exiting...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto r = vantrel({c.command}, "0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(EventReportCommandsTest, HeadlineLongerThanItsColumnIsRefused) {
  // Symptom: a headline longer than 80 characters failed the commit after
  // "Event added succesfully." was printed.
  const int eid = addEventRow("Something");
  const std::string headline(81, 'h');
  auto r = vantrel({"edit-event"}, "1\n\n" + headline + "\n\n\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Select Event to edit: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
                       "Event Time: (20-2-2027 10:30:00): Headline: (Something): Make Active? "
                       "(Y/n)Make Visible? (Y/n)");
  EXPECT_EQ(r.err, "Headline is too long: 81 characters, at most 80.\n");
  EXPECT_EQ(events(), std::to_string(eid) + "\tSomething\t1803119400000\t1\t1\n");
  addAssassin("Ann", "Shadow");
  r = vantrel({"add-event"}, "1\n0\n1\n\n" + headline + "\n\n\n0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Make Visible? (Y/n)")) << r.out;
  EXPECT_EQ(r.err, "Headline is too long: 81 characters, at most 80.\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "2\n");  // Something, Ann's carrier
}

}  // namespace
}  // namespace oxmere
