// generate-mail and dump-state through the console program after an allocation
// and a kill: the batch holds each player's details, living targets and
// competency, the new-target markers are used up, and -a mails everybody alive.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "console/RoundTripGame.h"
#include "support/PageGame.h"

namespace oxmere {
namespace {

using testsupport::readFile;

class MailRoundTripTest : public RoundTripGame {
 protected:
  // The message to player `id` with these targets and competency text.
  std::string mailTo(int id, const std::set<int>& living, const std::string& competency,
                     bool inUse = true) {
    const std::string n = name(id);
    std::string text =
        "MAIL FROM:umpire@example.org\n"
        "RCPT TO:" +
        lowerName(id) +
        "@example.org\n"
        "DATA\n"
        "From: umpire@example.org\n"
        "Subject: The Ketterby\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=UTF-8\n"
        "Content-Transfer-Encoding: 8bit\n"
        "\n"
        "Your Details:\n"
        "           Name: " +
        n +
        "\n"
        "        Address: Room " +
        n +
        "\n"
        "        College: College " +
        n +
        "\n"
        "   Water Status: No Water\n"
        "          Notes: Notes " +
        n + "\n";
    if (!inUse) return text + "\n----------------\n" + competency + "\n\n.\n";
    text += "\n----------------\nYour targets are:\n\n";
    for (int t : living)
      text += "Name: " + name(t) + "\nCollege: College " + name(t) + "\nAddress: Room " + name(t) +
              "\nWater Weapons Status: No Water\nNotes: Notes " + name(t) + "\n\n";
    return text + "\n----------------\n" + competency + "\n\n.\n";
  }
  std::string lowerName(int id) {
    std::string s = name(id);
    s[0] = static_cast<char>(std::tolower(s[0]));
    return s;
  }
  std::string markers() {
    return sql("SELECT assassin FROM " + t("_statechanges") +
               " WHERE field = 'hasnewtargets' ORDER BY assassin");
  }
};

TEST_F(MailRoundTripTest, MailAfterAllocationAndKillThenDumpState) {
  makePlayers();
  // Ivy (assassin 9) takes no part in targeting.
  auto r = run(kMade, {"add-player-with-assassin"}, answersFor("Ivy", "0\nn\n\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = run(kFirstUpdate, {"update-state"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::map<int, std::set<int>> graph = targets();
  // Everyone was given targets, so everyone has a marker.
  std::set<int> marked;
  for (const Link& l : linkRows())
    if (l.field == "hasnewtargets") marked.insert(l.hunter);
  ASSERT_EQ(marked.size(), 8u);

  // Ann kills her first target, whom the others keep as a (dead) target.
  const int victim = *graph.at(1).begin();
  kill(1, victim);

  const std::string batch = gameDir + "/batch";
  std::string expected;
  for (int id = 1; id <= 8; id++) {
    if (id == victim) continue;
    std::set<int> living = graph.at(id);
    living.erase(victim);
    const std::string competency = id == 8   ? "You are currently marked as incompetent."
                                   : id == 1 ? "Your competence deadline is at: 10-3-2099 12:00:00"
                                             : "Your competence deadline is at: 8-3-2099 12:00:00";
    expected += mailTo(id, living, competency);
  }
  // A batch that cannot be written uses up no marker.
  const std::string allMarkers = markers();
  r = run(kMail, {"generate-mail", "-o", gameDir + "/missing/batch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vantrel: I/O error while doing generate-mail\n")) << r.err;
  EXPECT_EQ(markers(), allMarkers);

  r = run(kMail, {"generate-mail", "-o", batch});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(batch), expected);
  struct stat st {};
  ASSERT_EQ(stat(batch.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The markers of everyone mailed are gone; the dead victim, never asked, keeps
  // one per target given.
  std::string victimMarkers;
  for (size_t i = 0; i < graph.at(victim).size(); i++)
    victimMarkers += std::to_string(victim) + "\n";
  EXPECT_EQ(markers(), victimMarkers);

  r = run(kMail, {"generate-mail", "-o", batch});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(batch), "\n");

  // Forced: everybody alive and active, Ivy too, whose mail has no targets part.
  r = run(kMail, {"generate-mail", "-a", "-o", batch});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(batch),
            expected + mailTo(9, {}, "Your competence deadline is at: 8-3-2099 12:00:00", false));
  EXPECT_EQ(markers(), victimMarkers);

  // Every assassin's state: the competency deadline (extended for the two in the
  // kill, Hal's from 2020), the last target given and the markers left.
  std::map<int, int> lastTarget;
  for (const Link& l : linkRows())
    if (l.field == "entarget") lastTarget[l.hunter] = l.target;
  expected.clear();
  for (int id = 1; id <= 9; id++) {
    const std::string n = name(id);
    const bool ivy = id == 9;
    const std::string deadline = id == 8                   ? "1578484800000"
                                 : id == 1 || id == victim ? "4076827200000"
                                                           : "4076654400000";
    expected += "*** Assassin played by " + n +
                "\n"
                "competency, competency => " +
                deadline +
                "\n"
                "competency, competent => " +
                (id == 8 ? "false" : "true") + "\n" +
                (ivy ? ""
                     : "tuttifrutti, entarget => __::oxmere.Assassin(" +
                           std::to_string(lastTarget.at(id)) + ")\n") +
                (id == victim ? "tuttifrutti, hasnewtargets => \n" : "") +
                "tuttifrutti, in use => " + (ivy ? "false" : "true") +
                "\n"
                "tuttifrutti, seed => " +
                std::to_string(9 - id) +
                "\n"
                "vanilla, active => true\n"
                "vanilla, address => Room " +
                n +
                "\n"
                "vanilla, alive => " +
                (id == victim ? "false" : "true") +
                "\n"
                "vanilla, college => College " +
                n +
                "\n"
                "vanilla, email => " +
                lowerName(id) +
                "@example.org\n"
                "vanilla, name => " +
                n +
                "\n"
                "vanilla, notes => Notes " +
                n +
                "\n"
                "vanilla, pseudonym => The " +
                n +
                "\n"
                "vanilla, waterstatus => No Water\n"
                "The " +
                n + "\n";
  }
  r = run(kMail, {"dump-state"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace oxmere
