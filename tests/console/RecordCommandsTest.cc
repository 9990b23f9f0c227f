// The console's record commands run end to end: prompts, messages and stored rows.
#include <thread>

#include <gtest/gtest.h>

#include "console/VantrelTest.h"
#include "support/PageSetFaults.h"

namespace oxmere {
namespace {

const std::string kPlayerPrompts =
    "Real Name: (): Email: (): College: (): Address: (): Water Status: (No Water): "
    "Other notes (will be sent to assassins): (): Is this correct? (Y/n)";
const std::string kAssassinPrompts =
    "Make assassin active? (Y/n)Pseudonym: (): Are these details correct? (Y/n)";

class RecordCommandsTest : public VantrelTest {
 protected:
  std::string players() {
    return sql("SELECT pid, name, email, college, address, waterstatus, notes FROM " +
               t("_players") + " ORDER BY pid");
  }
  std::string changes() {
    return sql("SELECT class, event, assassin, pluginName, field, value FROM " +
               t("_statechanges") + " ORDER BY scid");
  }
  std::string counts() {
    std::string out;
    for (const char* table : {"_players", "_assassins", "_pseudonyms", "_events", "_statechanges"})
      out += sql("SELECT COUNT(*) FROM " + t(table));
    return out;
  }
};

TEST_F(RecordCommandsTest, AddPlayerStoresEveryAnswer) {
  struct Case {
    std::string input, row;
  } cases[] = {
      // A quote and a backslash reach the row as typed (the client shows "\" as "\\").
      {"Ann O'Neil \\ Jr\nann@example.org\nKing's\n1 Main St\nFull Water\nLeft-handed\ny\n",
       "1\tAnn O'Neil \\\\ Jr\tann@example.org\tKing's\t1 Main St\tFull Water\tLeft-handed\n"},
      {"\n\n\n\n\n\n\n", "2\t\t\t\t\tNo Water\t\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = vantrel({"add-player"}, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPlayerPrompts + "Player added succesfully.\n");
    EXPECT_EQ(r.err, "");
    expected += c.row;
  }
  EXPECT_EQ(players(), expected);
}

TEST_F(RecordCommandsTest, AddPlayerNotConfirmedStoresNothing) {
  const auto r = vantrel({"add-player"}, "Ann\n\n\n\n\n\nn\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPlayerPrompts + "Abort.\n");
  EXPECT_EQ(players(), "");
}

TEST_F(RecordCommandsTest, AddPlayerWithAssassinStoresTheCarrierEvent) {
  const auto r = vantrel({"add-player-with-assassin"}, "Ann\n\n\n\n\n\ny\ny\nShadow\ny\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Both success lines come once the run's commit has stored what they report.
  EXPECT_EQ(r.out, kPlayerPrompts + kAssassinPrompts +
                       "Player added succesfully.\nAssassin added succesfully.\n");
  EXPECT_EQ(sql("SELECT aid, pid FROM " + t("_assassins")), "1\t1\n");
  EXPECT_EQ(sql("SELECT psid, pseudonym FROM " + t("_pseudonyms")), "1\tShadow\n");
  // Active, invisible, no headline, at the acting time.
  EXPECT_EQ(sql("SELECT eid, headline, time, active, visible FROM " + t("_events")),
            "1\t\t1803902400000\t1\t0\n");
  EXPECT_EQ(changes(),
            "oxmere.AssassinActivation\t1\t1\tvanilla\tactive\ttrue\n"
            "oxmere.PseudonymGain\t1\t1\tvanilla\tpseudonym-gain\t__::oxmere.Pseudonym(1)\n");
}

TEST_F(RecordCommandsTest, DatabaseLostAtTheCommitSaysTheChangesMayBeStored) {
  // Symptom: the database lost at the commit made the run say "SQL error while doing
  // add-player-with-assassin" when everything was stored, and the umpire entered the
  // player a second time.
  const std::string input = "Ann\n\n\n\n\n\ny\ny\nShadow\ny\n";
  const std::string log = gameDir + "/statements.log";
  ASSERT_EQ(vantrel({"add-player-with-assassin"}, input,
                    testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_LOG", log}}))
                .status,
            0);
  // The statement numbers of the run's commit and of the first row it writes.
  int commit = 0, insert = 0;
  for (const std::string& line : testsupport::linesOf(log)) {
    if (!line.starts_with("sql ")) continue;
    const int n = std::stoi(line.substr(4));
    const std::string statement = line.substr(line.find(' ', 4) + 1);
    if (statement == "COMMIT") commit = n;
    if (statement.starts_with("INSERT") && insert == 0) insert = n;
  }
  ASSERT_GT(commit, insert);
  ASSERT_GT(insert, 0);
  const std::string before = counts();
  struct Case {
    int cut;
    std::string err;
  };
  const Case cases[] = {
      // Only the commit's answer is in doubt.
      {commit,
       "vantrel: The database was lost while add-player-with-assassin stored its changes: they "
       "may be stored or not.\n"
       "Look before you do it again: dump-state lists every assassin with its player's details, "
       "and edit-event and edit-report list the events and reports (0 leaves them).\n"},
      // Lost before the commit, the transaction is rolled back: nothing was stored.
      {insert, "vantrel: SQL error while doing add-player-with-assassin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const auto r =
        vantrel({"add-player-with-assassin"}, input,
                testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_CUT", std::to_string(c.cut)}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // Then the client library's own message, on one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              std::count(c.err.begin(), c.err.end(), '\n') + 1)
        << r.err;
    // No success line claims what is not known to be stored.
    EXPECT_EQ(r.out, kPlayerPrompts + kAssassinPrompts);
    EXPECT_EQ(counts(), before);
  }
}

TEST_F(RecordCommandsTest, AddPlayerWithAssassinAbortedGoesOnToThePlayerMenu) {
  // Symptom: at the end of input the player menu would page for ever.
  const auto r = vantrel({"add-player-with-assassin"}, "Ann\n\n\n\n\n\nn\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPlayerPrompts + "Abort.\nPlayer to add assassin for?\n" + kPick +
                       "No player selected, exiting\n");
  EXPECT_EQ(counts(), "0\n0\n0\n0\n0\n");
}

TEST_F(RecordCommandsTest, AddAssassinNotConfirmedWritesNothing) {
  ASSERT_EQ(vantrel({"add-player"}, "Ann\n").status, 0);
  const auto r = vantrel({"add-assassin"}, "1\ny\nShadow\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Player to add assassin for?\n1: Ann\n" + kPick + kAssassinPrompts + "Abort.\n");
  EXPECT_EQ(counts(), "1\n0\n0\n0\n0\n");
}

TEST_F(RecordCommandsTest, AddAssassinInactiveWithoutPseudonymCarriesNoChange) {
  ASSERT_EQ(vantrel({"add-player"}, "Ann\n").status, 0);
  const auto r = vantrel({"add-assassin"}, "1\nn\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Player to add assassin for?\n1: Ann\n" + kPick + kAssassinPrompts +
                       "Assassin added succesfully.\n");
  EXPECT_EQ(sql("SELECT aid, pid FROM " + t("_assassins")), "1\t1\n");
  EXPECT_EQ(changes(), "");
}

TEST_F(RecordCommandsTest, AddPseudonymRecordsAGain) {
  addAssassin("Ann", "Shadow");
  const auto r = vantrel({"add-pseudonym"}, "1\nMask\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Select Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                       "Enter Pseudonym: (): Is this correct? (Y/n)Pseudonym added succesfully.\n");
  EXPECT_EQ(sql("SELECT psid, pseudonym FROM " + t("_pseudonyms") + " ORDER BY psid"),
            "1\tShadow\n2\tMask\n");
  EXPECT_EQ(
      sql("SELECT eid, headline, time, active, visible FROM " + t("_events") + " WHERE eid = 2"),
      "2\t\t1803902400000\t1\t0\n");
  EXPECT_EQ(
      sql("SELECT class, event, assassin, value FROM " + t("_statechanges") + " WHERE event = 2"),
      "oxmere.PseudonymGain\t2\t1\t__::oxmere.Pseudonym(2)\n");
}

TEST_F(RecordCommandsTest, EditAssassinChangesDetailsAndKillsTheAssassin) {
  addAssassin("Ann", "Shadow");
  const auto r = vantrel({"edit-assassin"}, "1\nAnn Lee\n\n\n\n\n\nn\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
                "Real Name: (Ann): Email: (): College: (): Address: (): Water Status: (No Water): "
                "Other Notes (will be sent to assassins): (): Alive? (Y/n)Active? (Y/n)");
  EXPECT_EQ(players(), "1\tAnn Lee\t\t\t\tNo Water\t\n");
  // Killed by no one else: the assassin is both killer and victim.
  EXPECT_EQ(
      sql("SELECT class, assassin, field, value FROM " + t("_statechanges") + " WHERE event = 2"),
      "oxmere.Death\t1\tkilled-by\t__::oxmere.Assassin(1)\n");
}

TEST_F(RecordCommandsTest, AddParticipantTakesTheNextNumber) {
  addAssassin("Ann", "Shadow");
  addAssassin("Bob", "Blade");
  addAssassin("Cat", "Claw");
  const int eid = addEventRow("[P1] met [P3]");
  sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, " +
      std::to_string(eid) + ", 1, 1), (2, " + std::to_string(eid) + ", 2, 3)");
  const std::string menus =
      "Select Event to add participant to: \n1: [20-2-2027 10:30:00] Shadow met Blade\n" + kPick +
      "Select Assassin to add: \n1: Ann (associated assassin #1)\n"
      "2: Bob (associated assassin #2)\n3: Cat (associated assassin #3)\n" +
      kPick;

  auto r = vantrel({"add-participant"}, "1\n3\n1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, menus + "Select Assassin to add: \n1: Claw\n" + kPick);
  EXPECT_EQ(sql("SELECT aid, psid, pindex FROM " + t("_eventparticipants") + " ORDER BY pindex"),
            "1\t1\t1\n2\t2\t3\n3\t3\t4\n");

  // Symptom: a second number for the same assassin failed the event's write after
  // its participant rows were deleted.
  r = vantrel({"add-participant"}, "1\n2\n1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, menus + "Select Assassin to add: \n1: Blade\n" + kPick +
                       "Bob (associated assassin #2) is already participant 3 of this event\n");
  EXPECT_EQ(sql("SELECT aid, psid, pindex FROM " + t("_eventparticipants") + " ORDER BY pindex"),
            "1\t1\t1\n2\t2\t3\n3\t3\t4\n");
}

TEST_F(RecordCommandsTest, MenusAtTheEndOfInputPickNothing) {
  // Symptom: at the end of standard input a menu paged for ever.
  addAssassin("Ann", "");
  addEventRow("Something");
  const std::string before = counts();
  struct Case {
    std::string command, out;
  } cases[] = {
      {"add-participant",
       "Select Event to add participant to: \n1: [20-2-2027 10:30:00] Something\n" + kPick +
           "No event selected, exiting\n"},
      {"edit-assassin", "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
                            "No assassin selected, exiting\n"},
      {"add-pseudonym", "Select Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
                            "No assassin selected, exiting\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto r = vantrel({c.command}, "\n\n");
    EXPECT_EQ(r.status, 1);
    // Two empty lines show the page three times, then the input ends.
    std::string page = c.out.substr(0, c.out.find(kPick) + kPick.size());
    const std::string head = page.substr(0, page.find('\n') + 1);
    const std::string menu = page.substr(head.size());
    EXPECT_EQ(r.out, head + menu + menu + c.out.substr(head.size()));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(counts(), before);
}

TEST_F(RecordCommandsTest, TextsLongerThanTheirColumnAreRefusedStoringNothing) {
  // Symptom: a text longer than its column failed the final commit after part of the
  // command was stored (edit-assassin stored the new name and a deactivation but not
  // the 51-character value); a pseudonym had no limit at all.
  addAssassin("Ann", "Shadow");
  const std::string before = counts() + players();
  const std::string editPrompts =
      "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
      "Real Name: (Ann): Email: (): College: (): Address: (): Water Status: (No Water): "
      "Other Notes (will be sent to assassins): (): Alive? (Y/n)Active? (Y/n)";
  const std::string text(65536, 't');
  struct Case {
    std::string command, input, out, err;
  } cases[] = {
      {"add-player", std::string(51, 'n') + "\n\n\n\n\n\ny\n", kPlayerPrompts,
       "Real Name is too long: 51 characters, at most 50.\n"},
      {"add-player", "Bob\n" + std::string(51, 'e') + "\n\n\n\n\ny\n", kPlayerPrompts,
       "Email is too long: 51 characters, at most 50.\n"},
      {"add-player", "Bob\n\n" + std::string(26, 'c') + "\n\n\n\ny\n", kPlayerPrompts,
       "College is too long: 26 characters, at most 25.\n"},
      {"add-player", "Bob\n\n\n" + text + "\n\n\ny\n", kPlayerPrompts,
       "Address is too long: 65536 bytes, at most 65535.\n"},
      {"edit-assassin", "1\nAnna\n\n" + std::string(26, 'c') + "\n\n\n\n\nn\n", editPrompts,
       "College is too long: 26 characters, at most 25.\n"},
      {"edit-assassin", "1\nAnna\n\n\n\n\n" + text + "\n\nn\n", editPrompts,
       "Notes is too long: 65536 bytes, at most 65535.\n"},
      {"add-assassin", "1\ny\n" + std::string(101, 'p') + "\n",
       "Player to add assassin for?\n1: Ann\n" + kPick +
           "Make assassin active? (Y/n)Pseudonym: (): ",
       "Pseudonym is too long: 101 characters, at most 100.\n"},
      {"add-pseudonym", "1\n" + std::string(101, 'p') + "\ny\n",
       "Select Assassin: \n1: Ann (associated assassin #1)\n" + kPick +
           "Enter Pseudonym: (): Is this correct? (Y/n)",
       "Pseudonym is too long: 101 characters, at most 100.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const auto r = vantrel({c.command}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(counts() + players(), before);
  }
  // Fifty characters of a name fit, whatever their bytes.
  const std::string name = "Zoë " + std::string(46, 'z');
  const auto r = vantrel({"add-player"}, name + "\n\n\n\n\n\ny\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT name FROM " + t("_players") + " WHERE pid = 2"), name + "\n");
}

TEST_F(RecordCommandsTest, AnAddressTypedInMustBeAnAddress) {
  // Symptom: add-player accepted "quin example.org", an address no mail reaches.
  addAssassin("Ann", "Shadow");
  const std::string before = counts() + players();
  const std::string editPrompts =
      "Assassin to edit?\n1: Ann (associated assassin #1)\n" + kPick +
      "Real Name: (Ann): Email: (): College: (): Address: (): Water Status: (No Water): "
      "Other Notes (will be sent to assassins): (): Alive? (Y/n)Active? (Y/n)";
  struct Case {
    std::string command, input, out;
  } cases[] = {
      {"add-player", "Quin\nquin example.org\n\n\n\n\ny\n",
       kPlayerPrompts + "Email \"quin example.org\" is not an e-mail address: it holds a blank.\n"},
      {"add-player-with-assassin", "Quin\nquin.example.org\n\n\n\n\ny\ny\n\ny\n",
       kPlayerPrompts + "Email \"quin.example.org\" is not an e-mail address: it has no \"@\".\n"},
      {"edit-assassin", "1\nAnn\nann\t@example.org\n\n\n\n\ny\ny\n",
       editPrompts + "Email \"ann\t@example.org\" is not an e-mail address: it holds a blank.\n"},
      {"add-player", "Quin\n\uFEFFquin@example.org\n\n\n\n\ny\n",
       kPlayerPrompts +
           "Email \"\uFEFFquin@example.org\" is not an e-mail address: it holds U+FEFF, a "
           "character that does not show.\n"},
      // Symptom: these were taken, and the mail transfer agent refuses them.
      {"add-player", "Fay\nfay@-bad-.org\n\n\n\n\ny\n",
       kPlayerPrompts +
           "Email \"fay@-bad-.org\" is not an e-mail address: a part of its host name begins "
           "or ends with a hyphen.\n"},
      {"edit-assassin", "1\nAnn\nzo\u00eb@ex\u00e4mple.org\n\n\n\n\ny\ny\n",
       editPrompts +
           "Email \"zo\u00eb@ex\u00e4mple.org\" is not an e-mail address: its host name holds "
           "\"\u00e4\": a host name is written with the letters a to z, digits, hyphens and dots "
           "(other letters in its xn-- form).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto r = vantrel({c.command}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(counts() + players(), before);
  }
}

TEST_F(RecordCommandsTest, AnAddressOrPseudonymAlreadyTakenIsRefusedNamingWhoHasIt) {
  // Symptom: add-player took "QUIN@example.org" while "quin@example.org" existed; the
  // two rows then shared a log-in, a password and each other's assassins.
  addAssassin(testsupport::PlayerDetails{.name = "Quin", .email = "quin@example.org"}, "Owl");
  addAssassin(testsupport::PlayerDetails{.name = "Rae", .email = "rae@example.org"}, "");
  const std::string before = counts() + players();
  const std::string taken =
      "Email \"QUIN@example.org\" is already the address of player #1, Quin (as "
      "\"quin@example.org\"); two players cannot share an address.\n";
  struct Case {
    std::string command, input, err;
  } refused[] = {
      {"add-player", "Quinn\nQUIN@example.org\n\n\n\n\ny\n", taken},
      {"add-player-with-assassin", "Quinn\nQUIN@example.org\n\n\n\n\ny\ny\nFox\ny\n", taken},
      // Rae's assassin, the second by real name, given Quin's address.
      {"edit-assassin", "2\nRae\nQUIN@example.org\n\n\n\n\ny\ny\n", taken},
      {"add-pseudonym", "1\nOwl\ny\n",
       "Quin (associated assassin #1) already has the pseudonym \"Owl\" (pseudonym #1).\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    const auto r = vantrel({c.command}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(counts() + players(), before);
  }

  // What no other record has goes through: the text of another assassin's
  // pseudonym, the same text in another case, no address at all (twice), and a
  // player's own address kept or changed in case. Two players who shared an address
  // before the check may change everything but that address.
  auto passes = [this](const std::string& command, const std::string& input) {
    SCOPED_TRACE(command + " " + input);
    const auto r = vantrel({command}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };
  passes("add-pseudonym", "2\nOwl\ny\n");
  passes("add-pseudonym", "1\nowl\ny\n");
  passes("add-player", "Sam\n\n\n\n\n\ny\n");
  passes("add-player", "Tam\n\n\n\n\n\ny\n");
  passes("edit-assassin", "1\nQuin Quick\n\n\n\n\n\ny\ny\n");
  passes("edit-assassin", "1\n\nQUIN@EXAMPLE.ORG\n\n\n\n\ny\ny\n");
  sql("UPDATE " + t("_players") + " SET email = 'Quin@example.org' WHERE pid = 2");
  passes("edit-assassin", "2\nRae Reed\n\n\n\n\n\ny\ny\n");
  EXPECT_EQ(sql("SELECT name, email FROM " + t("_players") + " ORDER BY pid"),
            "Quin Quick\tQUIN@EXAMPLE.ORG\nRae Reed\tQuin@example.org\nSam\t\nTam\t\n");
  EXPECT_EQ(sql("SELECT psid, pseudonym FROM " + t("_pseudonyms") + " ORDER BY psid"),
            "1\tOwl\n2\tOwl\n3\towl\n");
  const auto again = vantrel({"edit-assassin"}, "2\n\nquin@example.org\n\n\n\n\ny\ny\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "Email \"quin@example.org\" is already the address of player #1, Quin Quick (as "
            "\"QUIN@EXAMPLE.ORG\"); two players cannot share an address.\n");
}

TEST_F(RecordCommandsTest, TwoRunsAddingOnePlayerAtOnceStoreOne) {
  // Symptom: two add-player runs with one address at the same moment could both find
  // it free and both store a player.
  // Each run's insert waits a moment, so that both have checked before either writes.
  const auto slowInserts = testsupport::faultEnv(gameDir, {{"VANTREL_FAULT_SQL_PAUSE", "INSERT"}});
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string address = "dup" + std::to_string(round) + "@example.org";
    const std::string input = "Dup\n" + address + "\n\n\n\n\ny\n";
    testsupport::ProgramResult one, two;
    std::thread first([&] { one = vantrel({"add-player"}, input, slowInserts); });
    std::thread second([&] { two = vantrel({"add-player"}, input, slowInserts); });
    first.join();
    second.join();
    EXPECT_EQ((one.status == 0) + (two.status == 0), 1) << one.err << two.err;
    EXPECT_NE((one.status == 0 ? two : one).err.find("is already the address of player #"),
              std::string::npos);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_players") + " WHERE email = '" + address + "'"),
              "1\n");
  }
}

TEST_F(RecordCommandsTest, TwoRunsAtOnceLoseNoParticipantAndShareNoNumber) {
  // Symptom: two add-participant runs on one event lost a participant (each deleted
  // the event's participant rows and inserted its own list) or put two under one
  // number.
  addAssassin("Ann", "Shadow");
  addAssassin("Bob", "Blade");
  addAssassin("Cat", "Claw");
  const std::string eid = std::to_string(addEventRow("[P1] met [P2]"));
  sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, " + eid +
      ", 1, 1)");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    testsupport::ProgramResult bob, cat;
    std::thread first([&] { bob = vantrel({"add-participant"}, "1\n2\n1\n"); });
    std::thread second([&] { cat = vantrel({"add-participant"}, "1\n3\n1\n"); });
    first.join();
    second.join();
    EXPECT_EQ(bob.status, 0) << bob.err;
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(sql("SELECT COUNT(*), COUNT(DISTINCT pindex), SUM(aid), MAX(pindex) FROM " +
                  t("_eventparticipants") + " WHERE eid = " + eid),
              "3\t3\t6\t3\n");
    sql("DELETE FROM " + t("_eventparticipants") + " WHERE aid > 1");
  }
}

TEST_F(RecordCommandsTest, EditAssassinWhileAddAssassinRunsLosesNoAssassin) {
  // Symptom: edit-assassin rewrote all of its player's assassin rows from the list it
  // had read, so an assassin that add-assassin stored meanwhile was deleted. The
  // window is narrow here; PlayerTest.WritingAPlayerKeepsAssassinRowsAnotherRunAdded
  // opens it on purpose.
  addAssassin("Ann", "Shadow");
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    testsupport::ProgramResult edit, add;
    std::thread first([&] { edit = vantrel({"edit-assassin"}, "1\n"); });
    std::thread second([&] { add = vantrel({"add-assassin"}, "1\ny\n\n"); });
    first.join();
    second.join();
    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_assassins") + " WHERE pid = 1"),
              std::to_string(round + 1) + "\n");
  }
}

}  // namespace
}  // namespace oxmere
