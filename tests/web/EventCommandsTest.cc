// The event, report and participant commands of the real umpire.cgi: each
// command's stages as exact pages, the rows they store and their Refresh lines;
// what a player who is not the umpire may touch; posted records that do not fit
// together. Every request runs at a fixed acting time, so pages carry it.
#include <regex>

#include "base/Tools.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/Report.h"
#include "records/kinds/PseudonymGain.h"
#include "store/DatabaseBackend.h"
#include "web/QuestionRound.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

// Drives the umpire CGI end to end for the event, report and participant commands, comparing each
// answer with the exact page expected and then reading the database for what was stored. The
// fixture builds a small game in memory, commits it once so its ids are fixed, and logs in the
// umpire and a player, whose cookies every request then carries through run. Small string builders
// (row, form, page and the rest) rebuild the expected markup piece by piece, so one changed space
// in the program's output fails a test. gameRows and participants read the tables back, which lets
// a refused request be shown to have written nothing. The two subclasses add plugins through
// extraConfigXml and reuse the same fixture for the question step.
const std::string kNow = "2-1-2026 12:00:00";
// The second player's login; SetUp adds him with addPlayerRow and then looks up his player as pid
// 3 to own assassin 2.
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "bobpw";

// Stored reference forms of the fixture's records.
std::string ref(const std::string& cls, int id) {
  // Example: ref("Event", 2) gives "__::oxmere.Event(2)", the value used for option and hidden
  // fields, and the value a stored kill holds in its killed-by row.
  return "__::oxmere." + cls + "(" + std::to_string(id) + ")";
}
// Labels that umpire pickers give assassins 1 and 2: the owning player's real name plus the
// assassin's number.
const std::string kAlice = "Alice Arden (associated assassin #1)";
const std::string kBobA = "Bob Brand (associated assassin #2)";

// Reproduces the program's indentation and newlines exactly; expected pages are compared whole, so
// the spaces here matter.
std::string row(const std::string& label, const std::string& field) {
  return "   <tr>\n      <td>" + label + "</td>\n      <td>" + field + "</td>\n   </tr>\n";
}
std::string hidden(const std::string& name, const std::string& value) {
  return "         <input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\" />\n";
}
// The selected attribute appears only when asked for, so a picker with no preselection contains no
// "selected" text, which the preselection tests rely on.
std::string option(const std::string& value, const std::string& text, bool selected = false) {
  return "   <option value='" + value + (selected ? "' selected='selected'>" : "'>") + text +
         "</option>\n";
}
std::string select(const std::string& name, const std::string& options) {
  return "<select name='" + name + "'>\n" + options + "</select>\n";
}
std::string checkbox(const std::string& name, bool checked) {
  return "<input type='checkbox' name='" + name + "'" + (checked ? " checked='checked'" : "") +
         " />";
}
// size is pasted in as given, so an empty size still leaves two spaces before " />", matching what
// the program writes.
std::string text(const std::string& name, const std::string& value, const std::string& size = "") {
  return "<input type=\"text\" name=\"" + name + "\" value=\"" + value + "\" " + size + " />";
}
std::string area(const std::string& name, const std::string& value) {
  return "<textarea name='" + name + "' cols='80' rows='25'>" + value + "</textarea>";
}
std::string button(const std::string& name, const std::string& value) {
  return "<input type='submit' name='" + name + "' value='" + value + "' />";
}
// A whole form; every form of a request at a chosen time carries the time first.
std::string form(const std::string& action, const std::string& rows, const std::string& hiddens,
                 const std::string& submit) {
  // The hidden nowtime field always comes before the other hidden fields and the submit button
  // after them, so callers must pass hiddens in the program's order; pass and event swap places
  // between the death step and the step before it.
  return "<form action='umpire.cgi?" + action + "' method='post'>\n<table>\n" + rows +
         "   <tr>\n      <td colspan='2' style='text-align:center;'>\n" + hidden("nowtime", kNow) +
         hiddens + "         <input type='submit' name='submit' value='" + submit +
         "' />\n      </td>\n   </tr>\n</table>\n</form>\n";
}
std::string para(const std::string& line) { return "<p>\n" + line + "\n</p>\n"; }
std::string link(const std::string& target, const std::string& textShown) {
  // Links carry the acting time as a second parameter, written &amp; because it sits inside
  // markup; link("add-participant,2", ...) points at
  // umpire.cgi?add-participant,2&amp;nowtime=2-1-2026 12:00:00.
  return "<a href=\"umpire.cgi?" + target + "&amp;nowtime=" + kNow + "\">" + textShown + "</a>\n";
}
// The line every refused player request must show; the ownership test looks for it to tell a
// refusal from an accepted request.
const std::string kRefused = para(
    "   That record is not yours: a player may change only the records of their own assassins. "
    "Nothing was changed.");

// Alice (a player) and Bob each have an assassin and pseudonyms gained on a
// carrier event, made as add-pseudonym makes them (the pseudonym row names no
// assassin: the gain ties it); "meets" has both, "walks" only Bob's. Reports:
// Alice's (1) and a comment (2) on "meets", Bob's (3) on "walks".
class EventCommandsTest : public UmpireTest {
 protected:
  // Event numbers given to players are the id plus this offset, so event 2 is reached as
  // edit-event,52,public.
  std::map<std::string, std::string> vanillaProperties() override {
    return {{"obscurity-offset", "50"}};
  }

  void SetUp() override {
    UmpireTest::SetUp();
    // Stops when the base setup marked the test skipped, before any record is made.
    if (IsSkipped()) return;
    addPlayerRow("Bob Brand", kBob, kBobPassword);
    auto* alice = new Assassin();
    alice->setPlayer(Player::getByPid(2));
    auto* bob = new Assassin();
    bob->setPlayer(Player::getByPid(3));
    // Made before the other events, the carrier takes id 1; it holds only the pseudonym gains,
    // with no headline, participants or reports, and is not made visible, which the ownership
    // cases use.
    carrier = new Event();
    carrier->setEventTime(Tools::unFormatTime("1-1-2026 9:00:00"));
    carrier->setActive(true);
    nightshade = pseudonym(alice, "Nightshade");
    crow = pseudonym(bob, "Crow");
    raven = pseudonym(bob, "Raven");
    // meets has Alice as Nightshade in place 1 and Bob under his real name (no pseudonym) in place
    // 2; walks has Bob as Crow in place 1.
    Event* meets = event("[N1] meets [N2]", "1-1-2026 10:00:00");
    meets->setParticipant(1, alice, nightshade);
    meets->setParticipant(2, bob, nullptr);
    Event* walks = event("[N1] walks alone", "1-1-2026 11:00:00");
    walks->setParticipant(1, bob, crow);
    // Reports are made here as Alice's, Bob's, then the comment, yet the tests find the comment as
    // report 2 and Bob's as 3, so report ids follow the events rather than the order of these
    // calls.
    report(meets, alice, nightshade, "I won");
    report(walks, bob, nullptr, "Quiet day");
    report(meets, nullptr, nullptr, "Umpire says");
    // Writes all the records at once; the asserts after it pin the ids the expected pages
    // hard-code, so a numbering change fails here instead of in every test.
    DatabaseBackend::commitAll();
    ASSERT_EQ(alice->getId(), 1);
    ASSERT_EQ(bob->getId(), 2);
    ASSERT_EQ(walks->getId(), 3);
    ASSERT_EQ(raven->getId(), 3);

    // Both logins must succeed, since every request below carries one of these cookies; the player
    // cookie belongs to the owner of assassin 1.
    root = cookieHeader(logIn(kRoot, kRootPassword));
    player = cookieHeader(logIn(kPlayer, kPlayerPassword));
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(player.empty());
  }

  // The pseudonym is tied to its assassin only through a PseudonymGain on the carrier event; the
  // call order gives Nightshade, Crow and Raven ids 1, 2 and 3.
  Pseudonym* pseudonym(Assassin* assassin, const std::string& value) {
    auto* p = new Pseudonym();
    p->setValue(value);
    carrier->addStateChange(new PseudonymGain(assassin, p));
    return p;
  }
  // Headlines use [N1]-style places that pages fill with participant names, so "[N1] meets [N2]"
  // is shown as "Alice Arden meets Bob Brand".
  Event* event(const std::string& headline, const std::string& time) {
    auto* e = new Event();
    e->setHeadline(headline);
    e->setEventTime(Tools::unFormatTime(time));
    e->setActive(true);
    e->setVisible(true);
    return e;
  }
  // A null author makes the entry a comment; an author with a null pseudonym reports under the
  // real name.
  void report(Event* e, Assassin* author, Pseudonym* p, const std::string& body) {
    auto* r = new Report();
    r->setAssassin(author);
    r->setPseudonym(p);
    r->setText(body);
    e->addReport(r);
  }

  // One request at the fixed acting time, as the user of `cookie`.
  CgiAnswer run(const std::string& cookie, const std::string& query, const std::string& body = "") {
    // The acting time is always posted first, and other fields are joined with '&' only when
    // given, so a request with no body posts just nowtime=....
    return umpire(
        {query, "nowtime=" + formEncode(kNow) + (body.empty() ? "" : "&" + body), cookie});
  }
  static std::string page(const std::string& key, const std::string& body) {
    // An umpire's page: the acting-time heading, then the body, then a back link that keeps the
    // time.
    return pageHead(key) + "   <h2>Acting at time: " + kNow + "</h2>\n   <hr />\n" + body +
           pageFoot("<a href=\"umpire.cgi?nowtime=" + kNow + "\">Go Back to Function List</a>\n",
                    kRoot);
  }
  // A player's page: their requests act at the current time, whatever they post.
  static std::string playerPage(const std::string& key, const std::string& body) {
    // No acting-time heading and a plain back link, which is how the tests tell a player's page
    // from the umpire's.
    return pageHead(key) + body +
           pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", kRoot);
  }
  static std::string refresh(const CgiAnswer& a) {
    // Returns the text after the 9-character prefix "Refresh: " of the first such header, e.g. "2;
    // URL=umpire.cgi?edit-event,2", or an empty string when no redirect is asked for, which the
    // error cases check.
    for (const std::string& h : a.headers)
      if (h.rfind("Refresh: ", 0) == 0) return h.substr(9);
    return "";
  }
  // Every row a command of these could write, to show that nothing was.
  std::string gameRows() {
    // The four tables are dumped in a fixed order and joined with '/', so any inserted, changed or
    // deleted row makes the result differ from a snapshot taken before the request.
    return sql("SELECT * FROM " + t("_events") + " ORDER BY eid") + "/" +
           sql("SELECT * FROM " + t("_eventparticipants") + " ORDER BY eid, pindex") + "/" +
           sql("SELECT * FROM " + t("_reports") + " ORDER BY rid") + "/" +
           sql("SELECT * FROM " + t("_statechanges") + " ORDER BY scid");
  }
  std::string participants(int eid) {
    // One line per place with pindex, aid and psid; "1\t2\t0\n2\t1\t1\n" reads as Bob (2) in place
    // 1 under his real name, psid 0, and Alice (1) in place 2 as pseudonym 1.
    return sql("SELECT pindex, aid, psid FROM " + t("_eventparticipants") +
               " WHERE eid = " + std::to_string(eid) + " ORDER BY pindex");
  }

  Event* carrier = nullptr;
  Pseudonym* nightshade = nullptr;
  Pseudonym* crow = nullptr;
  Pseudonym* raven = nullptr;
  // Cookie headers for the umpire and for the player who owns assassin 1.
  std::string root;
  std::string player;
};

TEST_F(EventCommandsTest, AddEventPicksAssassinsThenPseudonymsThenStoresTheEvent) {
  // With no pass posted, the command lists every assassin in a multi-select and posts back pass 2.
  CgiAnswer a = run(root, "add-event");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-event", "<h3>Add a new event</h3>\n" +
                                  para("Select the assassins involved in the event: ") +
                                  form("add-event",
                                       row("",
                                           "<select name='assassins' multiple='multiple' "
                                           "size='6'>\n" +
                                               option(ref("Assassin", 1), kAlice) +
                                               option(ref("Assassin", 2), kBobA) + "</select>\n"),
                                       hidden("pass", "2"), "Add")));

  // Both chosen: a list. Bob holds two pseudonyms at the acting time.
  a = run(root, "add-event",
          "pass=2&assassins=" + formEncode(ref("Assassin", 2)) +
              "&assassins=" + formEncode(ref("Assassin", 1)));
  // Blocks are numbered in the order the assassins were posted, not by id: Bob was posted first,
  // so he is block 1 with field index 0, and the hidden assassin fields keep that order.
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-event",
                 "<h3>Add a new event</h3>\n" + para("Select Pseudonyms") +
                     form("add-event",
                          row("1.Bob Brand",
                              select("pseudonym0", option(ref("Pseudonym", 2), "Crow") +
                                                       option(ref("Pseudonym", 3), "Raven"))) +
                              row("Use Real Name", checkbox("nopseud0", false)) +
                              row("2.Alice Arden",
                                  select("pseudonym1", option(ref("Pseudonym", 1), "Nightshade"))) +
                              row("Use Real Name", checkbox("nopseud1", false)) +
                              row("Event Time:", text("event-time", kNow)) +
                              row("Headline:", text("headline", "[P1] killed [P2]")) +
                              row("", "At most 80 characters.") +
                              row("Make Active?", checkbox("active", true)) +
                              row("Make Visible?", checkbox("visible", true)),
                          hidden("pass", "3") + hidden("assassin0", ref("Assassin", 2)) +
                              hidden("assassin1", ref("Assassin", 1)),
                          "Add")));

  // One chosen: a single value still gives one block, numbered "1.".
  a = run(root, "add-event", "pass=2&assassins=" + formEncode(ref("Assassin", 1)));
  // A single posted value still takes the list path: one block numbered 1 and no second one.
  EXPECT_NE(a.page.find("<td>1.Alice Arden</td>"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("<td>2."), std::string::npos) << a.page;

  // Participants are numbered by the index in the field names; a ticked
  // "nopseud" wins over a chosen pseudonym.
  const std::string before = gameRows();
  // Field index 0 (Bob) becomes place 1 and index 1 (Alice) place 2, whatever their order in the
  // body; Bob's posted Raven is dropped because nopseud0 is ticked, and visible is not posted.
  a = run(root, "add-event",
          "pass=3&assassin1=" + formEncode(ref("Assassin", 1)) + "&pseudonym1=" +
              formEncode(ref("Pseudonym", 1)) + "&assassin0=" + formEncode(ref("Assassin", 2)) +
              "&pseudonym0=" + formEncode(ref("Pseudonym", 3)) + "&nopseud0=on" +
              "&event-time=" + formEncode("2-1-2026 11:30:00") +
              "&headline=" + formEncode("[P2] got [N1]") + "&active=on");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  const std::string victims =
      option(ref("Assassin", 2), kBobA) + option(ref("Assassin", 1), kAlice);
  // Storing leads to the death step for the new event, id 4, with victim and killer pickers in
  // place order.
  EXPECT_EQ(a.page,
            page("add-event", "<h3>Add a new event</h3>\n" + para("Add Death") +
                                  form("add-event",
                                       row("Select victim:", select("victim", victims)) +
                                           row("Select killer:", select("killer", victims)) +
                                           row("Add Death", button("submit", "Add Death")),
                                       hidden("pass", "4") + hidden("event", ref("Event", 4)),
                                       "No More Deaths")));
  // No redirect yet, since the command still has steps to go.
  EXPECT_EQ(refresh(a), "");
  // The stored time is the posted 11:30, not the acting time; active 1 and visible 0 follow from
  // which boxes were posted.
  EXPECT_EQ(
      sql("SELECT headline, time, active, visible FROM " + t("_events") + " WHERE eid = 4"),
      "[P2] got [N1]\t" + std::to_string(Tools::unFormatTime("2-1-2026 11:30:00")) + "\t1\t0\n");
  EXPECT_EQ(participants(4), "1\t2\t0\n2\t1\t1\n");
  EXPECT_NE(gameRows(), before);
}

TEST_F(EventCommandsTest, AddDeathAttachesKillsAndTheLastStepRedirectsToTheEvent) {
  // Posts a death on the existing event 2, skipping the earlier steps; submit=Add Death chooses
  // the death branch of pass 4.
  const std::string add = "pass=4&event=" + formEncode(ref("Event", 2)) + "&submit=Add+Death";
  CgiAnswer a = run(root, "add-event",
                    add + "&victim=" + formEncode(ref("Assassin", 2)) +
                        "&killer=" + formEncode(ref("Assassin", 1)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  const std::string both = option(ref("Assassin", 1), kAlice) + option(ref("Assassin", 2), kBobA);
  // After a kill the same death form comes back for event 2, so the umpire can add another.
  EXPECT_EQ(
      a.page,
      page("add-event",
           "<h3>Add a new event</h3>\n" + para("Added kill of " + kBobA + " by " + kAlice + ".") +
               // Bob walks alone after this kill: the umpire may record it so, and is told.
               para("Warning: " + kBobA +
                    " takes part in event 3 at 1-1-2026 11:00:00 (&quot;[N1] walks alone&quot;), "
                    "after this death.") +
               para("Add Death, Submit Form to continue without adding another death") +
               form("add-event",
                    row("Select victim:", select("victim", both)) +
                        row("Select killer:", select("killer", both)) +
                        row("Add Death", button("submit", "Add Death")),
                    hidden("event", ref("Event", 2)) + hidden("pass", "4"), "No More Deaths")));
  // The same victim twice: two deaths.
  a = run(root, "add-event",
          add + "&victim=" + formEncode(ref("Assassin", 2)) +
              "&killer=" + formEncode(ref("Assassin", 2)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // The second death of the same victim is kept beside the first; each Death row holds its
  // killer's reference as the killed-by value.
  EXPECT_EQ(sql("SELECT class, assassin, field, value FROM " + t("_statechanges") +
                " WHERE event = 2 ORDER BY scid"),
            "oxmere.Death\t2\tkilled-by\t" + ref("Assassin", 1) + "\noxmere.Death\t2\tkilled-by\t" +
                ref("Assassin", 2) + "\n");

  // The other submit value of pass 4 ends the deaths and opens the question step; with no plugin
  // loaded its form has no rows, only pass 5 and the event.
  a = run(root, "add-event",
          "pass=4&event=" + formEncode(ref("Event", 2)) + "&submit=No+More+Deaths");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-event",
                 "<h3>Add a new event</h3>\n" + para("   Event added, Additional Questions:") +
                     form("add-event", "", hidden("pass", "5") + hidden("event", ref("Event", 2)),
                          "Answer")));

  // Pass 5 ends the command and redirects after 2 seconds to the event's edit page.
  a = run(root, "add-event", "pass=5&event=" + formEncode(ref("Event", 2)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-event",
                 "<h3>Add a new event</h3>\n" +
                     para("  New event added successfully. All statechange events added. All "
                          "questions asked.")));
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,2");
}

TEST_F(EventCommandsTest, AddEventWithReportEndsOnTheReportFormWithTheEventChosen) {
  // Going straight to pass 5 of this command shows the finish line and then the report form, with
  // the event just handled preselected and no redirect.
  const CgiAnswer a =
      run(root, "add-event-with-report", "pass=5&event=" + formEncode(ref("Event", 3)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(refresh(a), "");
  const std::string events =
      option(ref("Event", 2), "[1-1-2026 10:00:00] Alice Arden meets Bob Brand") +
      option(ref("Event", 3), "[1-1-2026 11:00:00] Bob Brand walks alone", true);
  EXPECT_EQ(
      a.page,
      page(
          "add-event-with-report",
          "<h3>Add a new event</h3>\n" +
              para("  New event added successfully. All statechange events added. All questions "
                   "asked.") +
              "<h3>Add a report</h3>\n" +
              para("  Select Event to add report to and reporting assassin:") +
              form("add-report",
                   row("Event:", select("event", events)) +
                       row("Assassin:", select("assassin", option(ref("Assassin", 1), kAlice) +
                                                               option(ref("Assassin", 2), kBobA))) +
                       row("Add Comment:", checkbox("comment", false)),
                   hidden("pass", "2"), "Add")));
}

TEST_F(EventCommandsTest, EditEventShowsDetailsParticipantsAndReportsAndStoresChanges) {
  // Event 2's edit page: the detail form, one Change link per place, one Edit link per report;
  // Bob's entry reads "as Bob Brand" because he holds no pseudonym there.
  const std::string form2 =
      "<p>\n   Edit the event details, and click below to alter participants and reports.\n</p>\n" +
      form("edit-event",
           row("Headline: ", text("headline", "[N1] meets [N2]", "size=\"60\"")) +
               row("", "At most 80 characters.") +
               row("Event Time: ", text("time", "1-1-2026 10:00:00")) +
               row("Active: ", checkbox("active", true)) +
               row("Visible: ", checkbox("visible", true)),
           hidden("event", ref("Event", 2)) + hidden("update", "true") + hidden("shown", "# # # #"),
           "Edit") +
      "<h4>Participants</h4>\n<ul>\n <li>1. " + kAlice + " as Nightshade [\n" +
      link("change-participant-pseudonym,2,1", "Change") + "]</li>\n <li>2. " + kBobA +
      " as Bob Brand [\n" + link("change-participant-pseudonym,2,2", "Change") + "]</li>\n <li>\n" +
      link("add-participant,2", "Add Participant") +
      " </li>\n</ul>\n<h4>Reports</h4>\n<ul>\n"
      " <li>Report by Alice Arden on Alice Arden meets Bob Brand [\n" +
      link("edit-report,1", "Edit") + "]</li>\n <li>Comment on Alice Arden meets Bob Brand [\n" +
      link("edit-report,2", "Edit") + "]</li>\n <li>\n" + link("add-report,2", "Add New Report") +
      " </li>\n</ul>\n";
  // By id, by the public number (id + obscurity offset), and by a posted choice.
  for (const auto& [query, body] : std::vector<std::pair<std::string, std::string>>{
           {"edit-event,2", ""},
           {"edit-event,52,public", ""},
           {"edit-event", "event=" + formEncode(ref("Event", 2))}}) {
    // All three ways of naming event 2 must give the same page; 52 is 2 plus the offset of 50.
    SCOPED_TRACE(query);
    const CgiAnswer a = run(root, query, body);
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(maskShown(a.page), page("edit-event", form2));
  }

  // Without an event the command shows a picker of events; the carrier event 1 is not among them.
  CgiAnswer a = run(root, "edit-event");
  EXPECT_EQ(
      a.page,
      page("edit-event",
           para("   Select the Event to edit.") +
               form("edit-event",
                    row("Event:",
                        select("event", option(ref("Event", 2),
                                               "[1-1-2026 10:00:00] Alice Arden meets Bob Brand") +
                                            option(ref("Event", 3),
                                                   "[1-1-2026 11:00:00] Bob Brand walks alone"))),
                    "", "Edit")));

  // active is not posted, so the update clears it and the row reads active 0, visible 1; the
  // headline is stored with its markup as typed.
  a = run(root, "edit-event",
          "update=true&event=" + formEncode(ref("Event", 3)) +
              "&headline=" + formEncode("<b>[N1]</b> strolls") +
              "&time=" + formEncode("1-1-2026 11:15:00") + "&visible=on");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page, page("edit-event", para("   Event updated.")));
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,3");
  EXPECT_EQ(sql("SELECT headline, time, active, visible FROM " + t("_events") + " WHERE eid = 3"),
            "<b>[N1]</b> strolls\t" + std::to_string(Tools::unFormatTime("1-1-2026 11:15:00")) +
                "\t0\t1\n");
  // A headline a player typed reaches the page as text, not markup.
  a = run(root, "edit-event,3");
  EXPECT_NE(a.page.find("value=\"&lt;b&gt;[N1]&lt;/b&gt; strolls\""), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find("<b>"), std::string::npos) << a.page;
}

TEST_F(EventCommandsTest, AddParticipantTakesTheNextNumberAndRefusesOneAlreadyIn) {
  // With the event in the query, the first step shows it as fixed text and carries it on as a
  // hidden field.
  CgiAnswer a = run(root, "add-participant,3");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-participant",
                 "<h3>Add a participant in an Event</h3>\n" +
                     para("  Select Event to add participant to and assassin to add:") +
                     form("add-participant",
                          row("Event:", "[1-1-2026 11:00:00] Bob Brand walks alone") +
                              row("Participant:",
                                  select("assassin", option(ref("Assassin", 1), kAlice) +
                                                         option(ref("Assassin", 2), kBobA))),
                          hidden("event", ref("Event", 3)) + hidden("pass", "2"), "Add")));

  const std::string chosen =
      "&event=" + formEncode(ref("Event", 3)) + "&assassin=" + formEncode(ref("Assassin", 1));
  // Pass 2 offers only the chosen assassin's pseudonyms: Alice holds just Nightshade.
  a = run(root, "add-participant", "pass=2" + chosen);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(
      a.page,
      page("add-participant",
           "<h3>Add Participant to Event</h3>\n" + para("  Select Pseudonym for Participant:") +
               form("add-participant",
                    row("Pseudonym:",
                        select("pseudonym", option(ref("Pseudonym", 1), "Nightshade"))) +
                        row("Use Real Name", checkbox("nopseud", false)),
                    hidden("pass", "3") + hidden("assassin", ref("Assassin", 1)) +
                        hidden("event", ref("Event", 3)),
                    "Add")));

  // Pass 3 gives Alice the next free place, 2, after Bob's place 1, and leaves Bob's Crow (psid 2)
  // as it was.
  a = run(root, "add-participant",
          "pass=3" + chosen + "&pseudonym=" + formEncode(ref("Pseudonym", 1)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page, page("add-participant", "<h3>Add Participant to Event</h3>\n" +
                                                para("  Participant Successfully Added")));
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,3");
  EXPECT_EQ(participants(3), "1\t2\t2\n2\t1\t1\n");

  // add-participant refused an assassin already in the event only by failing at the write.
  const std::string before = gameRows();
  // The same assassin again: the page names the place she already holds, there is no redirect, and
  // the snapshot shows nothing written.
  a = run(root, "add-participant", "pass=3" + chosen);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page, page("add-participant",
                         para("   " + kAlice +
                              " is already participant 2 of this event. Nothing was changed.")));
  EXPECT_EQ(refresh(a), "");
  EXPECT_EQ(gameRows(), before);
}

TEST_F(EventCommandsTest, AddReportByAnAssassinOrAsAComment) {
  // With the event in the query, every assassin is offered as author, plus a box that makes the
  // entry a comment.
  CgiAnswer a = run(root, "add-report,2");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-report",
                 "<h3>Add a report</h3>\n" +
                     para("  Select Event to add report to and reporting assassin:") +
                     form("add-report",
                          row("Event:", "[1-1-2026 10:00:00] Alice Arden meets Bob Brand") +
                              row("Assassin:",
                                  select("assassin", option(ref("Assassin", 1), kAlice) +
                                                         option(ref("Assassin", 2), kBobA))) +
                              row("Add Comment:", checkbox("comment", false)),
                          hidden("event", ref("Event", 2)) + hidden("pass", "2"), "Add")));

  // Bob took part in "meets" under his own name: the real name is preselected.
  const std::string event = "&event=" + formEncode(ref("Event", 2));
  a = run(root, "add-report", "pass=2" + event + "&assassin=" + formEncode(ref("Assassin", 2)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-report",
                 "<h3>Add Report</h3>\n" + para("  Select Pseudonym for Assassin:") +
                     form("add-report",
                          row("", select("pseudonym", option(ref("Pseudonym", 2), "Crow") +
                                                          option(ref("Pseudonym", 3), "Raven"))) +
                              row("Use Real Name", checkbox("nopseud", true)) +
                              row("Report:", area("report", "Report Text goes here")),
                          hidden("assassin", ref("Assassin", 2)) + hidden("pass", "3") +
                              hidden("event", ref("Event", 2)),
                          "Add")));

  // A ticked comment box drops the author and pseudonym fields, leaving only the text.
  a = run(root, "add-report", "pass=2" + event + "&comment=on");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("add-report",
                 "<h3>Add Report</h3>\n" + para("  Adding Comment:") +
                     form("add-report", row("Report:", area("report", "Report Text goes here")),
                          hidden("pass", "3") + hidden("event", ref("Event", 2)), "Add")));

  // Each posted entry becomes the newest row: a report by Bob as Raven (3), then a comment whose
  // author and pseudonym are both NULL.
  for (const auto& [body, stored] : std::vector<std::pair<std::string, std::string>>{
           {"&assassin=" + formEncode(ref("Assassin", 2)) + "&pseudonym=" +
                formEncode(ref("Pseudonym", 3)) + "&report=" + formEncode("Got him at dawn"),
            "2\t2\t3\tGot him at dawn"},
           {"&report=Noted", "2\tNULL\tNULL\tNoted"}}) {
    SCOPED_TRACE(stored);
    a = run(root, "add-report", "pass=3" + event + body);
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(a.page, page("add-report",
                           "<h3>Add Report</h3>\n" + para("  Report/Comment Successfully Added")));
    EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,2");
    EXPECT_EQ(sql("SELECT event, assassin, pseudonym, text FROM " + t("_reports") +
                  " ORDER BY rid DESC LIMIT 1"),
              stored + "\n");
  }
}

TEST_F(EventCommandsTest, AReportPreselectsThePseudonymItsAuthorUsedInTheEvent) {
  // A report preselected the author's first pseudonym, not the one used in the
  // event, and so tied the author's two names together on the pages.
  CgiAnswer a = run(root, "change-participant-pseudonym",
                    "pass=3&event=" + formEncode(ref("Event", 3)) +
                        "&assassin=" + formEncode(ref("Assassin", 2)) +
                        "&pseudonym=" + formEncode(ref("Pseudonym", 3)));
  // Bob now holds place 1 of walks as Raven (psid 3), so his report form should preselect Raven
  // and leave the real-name box clear.
  ASSERT_EQ(participants(3), "1\t2\t3\n");
  const std::string picker =
      row("", select("pseudonym", option(ref("Pseudonym", 2), "Crow") +
                                      option(ref("Pseudonym", 3), "Raven", true)));
  a = run(root, "add-report",
          "pass=2&event=" + formEncode(ref("Event", 3)) +
              "&assassin=" + formEncode(ref("Assassin", 2)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find(picker + row("Use Real Name", checkbox("nopseud", false))),
            std::string::npos)
      << a.page;
  // A bystander's report preselects nothing.
  a = run(root, "add-report",
          "pass=2&event=" + formEncode(ref("Event", 3)) +
              "&assassin=" + formEncode(ref("Assassin", 1)));
  // Alice takes no part in walks: her only pseudonym is listed without selected, and the box is
  // clear.
  EXPECT_NE(a.page.find(row("", select("pseudonym", option(ref("Pseudonym", 1), "Nightshade"))) +
                        row("Use Real Name", checkbox("nopseud", false))),
            std::string::npos)
      << a.page;
}

TEST_F(EventCommandsTest, APlayerNamesOtherPlayersAssassinsByNumberOnly) {
  // add-event and add-participant showed a player another player's real name and
  // all their pseudonyms, and let the player choose which one they went by.
  CgiAnswer a = run(player, "add-event",
                    "pass=2&assassins=" + formEncode(ref("Assassin", 1)) +
                        "&assassins=" + formEncode(ref("Assassin", 2)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // The player's own assassin keeps the umpire's picker; the other player's block has no picker
  // and no fields, so nothing about him can be posted from this page.
  EXPECT_NE(a.page.find(row("1.Alice Arden",
                            select("pseudonym0", option(ref("Pseudonym", 1), "Nightshade"))) +
                        row("Use Real Name", checkbox("nopseud0", false)) +
                        row("2.assassin #2", "takes part under their current pseudonym")),
            std::string::npos)
      << a.page;
  // None of Bob's names and none of his block's field names may appear anywhere on the page.
  for (const char* hiddenText : {"Bob", "Crow", "Raven", "pseudonym1", "nopseud1"})
    EXPECT_EQ(a.page.find(hiddenText), std::string::npos) << hiddenText << a.page;

  // Whatever is posted for Bob, he takes part under his first pseudonym, as the
  // umpire's form would have him; Alice's own choice stands.
  a = run(player, "add-event",
          "pass=3&assassin0=" + formEncode(ref("Assassin", 1)) + "&nopseud0=on&assassin1=" +
              formEncode(ref("Assassin", 2)) + "&pseudonym1=" + formEncode(ref("Pseudonym", 3)) +
              "&event-time=" + formEncode(kNow) + "&headline=x&active=on&visible=on");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // Event 4: Alice in place 1 under her real name (psid 0), Bob in place 2 as Crow (2) even though
  // Raven (3) was posted.
  EXPECT_EQ(participants(4), "1\t1\t0\n2\t2\t2\n");

  // A second event, 5, with Alice alone, so Bob can be added to it through add-participant below.
  a = run(player, "add-event",
          "pass=3&assassin0=" + formEncode(ref("Assassin", 1)) + "&event-time=" + formEncode(kNow) +
              "&headline=y&active=on&visible=on");
  ASSERT_EQ(participants(5), "1\t1\t0\n");
  const std::string bobInto5 =
      "&event=" + formEncode(ref("Event", 5)) + "&assassin=" + formEncode(ref("Assassin", 2));
  // The player sees the other player's assassin only by number and gets no pseudonym picker for
  // him.
  a = run(player, "add-participant", "pass=2" + bobInto5);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find(row("Participant:", "assassin #2") +
                        row("Pseudonym:", "takes part under their current pseudonym")),
            std::string::npos)
      << a.page;
  for (const char* hiddenText : {"Bob", "Crow", "Raven", "nopseud"})
    EXPECT_EQ(a.page.find(hiddenText), std::string::npos) << hiddenText << a.page;
  a = run(player, "add-participant",
          "pass=3" + bobInto5 + "&pseudonym=" + formEncode(ref("Pseudonym", 3)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // The posted Raven is ignored again: Bob is stored as Crow (2) in place 2.
  EXPECT_EQ(participants(5), "1\t1\t0\n2\t2\t2\n") << a.page;
}

TEST_F(EventCommandsTest, ChangeParticipantPseudonymStepsAndStore) {
  // With no event chosen, the first step lists the events and its form posts pass 1.
  CgiAnswer a = run(root, "change-participant-pseudonym");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  const std::string head = "<h3>Change Pseudonym used in an Event</h3>\n";
  EXPECT_EQ(
      a.page,
      page("change-participant-pseudonym",
           head + para("  Select Event:") +
               form("change-participant-pseudonym",
                    row("Event:",
                        select("event", option(ref("Event", 2),
                                               "[1-1-2026 10:00:00] Alice Arden meets Bob Brand") +
                                            option(ref("Event", 3),
                                                   "[1-1-2026 11:00:00] Bob Brand walks alone"))),
                    hidden("pass", "1"), "Change Pseudonym")));

  // An event in the query skips the event step: event 2's participants are offered and the event
  // is shown as text.
  a = run(root, "change-participant-pseudonym,2");
  const std::string shown = row("Event:", "[1-1-2026 10:00:00] Alice Arden meets Bob Brand");
  EXPECT_EQ(
      a.page,
      page("change-participant-pseudonym",
           head + para("  Select Participant:") +
               form("change-participant-pseudonym",
                    shown + row("Participant:",
                                select("assassin", option(ref("Assassin", 1), kAlice) +
                                                       option(ref("Assassin", 2), kBobA))),
                    hidden("event", ref("Event", 2)) + hidden("pass", "2"), "Change Pseudonym")));

  // Participant 2 uses the player's own name: nothing preselected, box ticked.
  a = run(root, "change-participant-pseudonym,2,2");
  // In "2,2" the second number is the place in event 2, here Bob's; this command's real-name field
  // is called nopseudonym, not nopseud.
  EXPECT_EQ(a.page,
            page("change-participant-pseudonym",
                 head + para("  Select Pseudonym:") +
                     form("change-participant-pseudonym",
                          shown + row("Participant:", kBobA) +
                              row("Pseudonym:",
                                  select("pseudonym", option(ref("Pseudonym", 2), "Crow") +
                                                          option(ref("Pseudonym", 3), "Raven"))) +
                              row("Use Real Name:", checkbox("nopseudonym", true)),
                          hidden("event", ref("Event", 2)) +
                              hidden("assassin", ref("Assassin", 2)) + hidden("pass", "3"),
                          "Change Pseudonym")));

  // Bob's place 2 now stores Raven (psid 3); Alice's place 1 is untouched.
  a = run(root, "change-participant-pseudonym",
          "pass=3&event=" + formEncode(ref("Event", 2)) + "&assassin=" +
              formEncode(ref("Assassin", 2)) + "&pseudonym=" + formEncode(ref("Pseudonym", 3)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page,
            page("change-participant-pseudonym", head + para("  Pseudonym Successfully Changed.")));
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,2");
  EXPECT_EQ(participants(2), "1\t1\t1\n2\t2\t3\n");

  a = run(root, "change-participant-pseudonym",
          "pass=3&event=" + formEncode(ref("Event", 2)) +
              "&assassin=" + formEncode(ref("Assassin", 1)) +
              "&pseudonym=" + formEncode(ref("Pseudonym", 1)) + "&nopseudonym=on");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // A ticked nopseudonym wins over the posted Nightshade: Alice's place now stores psid 0.
  EXPECT_EQ(participants(2), "1\t1\t0\n2\t2\t3\n");
}

TEST_F(EventCommandsTest, ChangeParticipantPseudonymOfAnAssassinNotInTheEventIsAnError) {
  // A success line came back for an assassin not in the event, and nothing was changed.
  const std::string before = gameRows();
  // Three ways to reach an assassin outside event 3: storing, the participant step by posted
  // choice, and place 5 in the query, which event 3 does not have; each must fail with status 1,
  // show no success line and write nothing.
  for (const auto& [query, body] : std::vector<std::pair<std::string, std::string>>{
           {"change-participant-pseudonym", "pass=3&event=" + formEncode(ref("Event", 3)) +
                                                "&assassin=" + formEncode(ref("Assassin", 1)) +
                                                "&pseudonym=" + formEncode(ref("Pseudonym", 1))},
           {"change-participant-pseudonym", "pass=2&event=" + formEncode(ref("Event", 3)) +
                                                "&assassin=" + formEncode(ref("Assassin", 1))},
           {"change-participant-pseudonym,3,5", ""}}) {
    SCOPED_TRACE(query + " " + body);
    const CgiAnswer a = run(root, query, body);
    EXPECT_EQ(a.status, 1) << a.page;
    EXPECT_EQ(a.page.find("Successfully"), std::string::npos) << a.page;
    EXPECT_EQ(gameRows(), before);
  }
}

TEST_F(EventCommandsTest, EditReportOfAReportAndOfAComment) {
  // The report picker showed its events' headlines as stored, "[N1] meets [N2]",
  // where the pages show the names.
  CgiAnswer a = run(root, "edit-report");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(
      a.page,
      page("edit-report",
           "<h3>Edit a report</h3>\n" + para("  Select Report to edit:") +
               form("edit-report",
                    row("Report:",
                        select("report",
                               option(ref("Report", 1),
                                      "Report by Alice Arden on Alice Arden meets Bob Brand") +
                                   option(ref("Report", 2), "Comment on Alice Arden meets Bob Brand") +
                                   option(ref("Report", 3),
                                          "Report by Bob Brand on Bob Brand walks alone"))),
                    hidden("pass", "2"), "Edit")));

  // Alice's report 1 preselects Nightshade, the pseudonym stored on the report.
  a = run(root, "edit-report,1");
  EXPECT_EQ(
      maskShown(a.page),
      page("edit-report",
           "<h3>Edit Report</h3>\n" + para("  Report by Alice Arden:") +
               form("edit-report",
                    row("Choose Pseudonym:",
                        select("pseudonym", option(ref("Pseudonym", 1), "Nightshade", true))) +
                        row("Use Real Name", checkbox("nopseud", false)) +
                        row("Report:", area("text", "I won")),
                    hidden("pass", "3") + hidden("report", ref("Report", 1)) +
                        hidden("shown", "# #"),
                    "Edit")));

  // The comment, chosen by posted value, shows only its text field.
  a = run(root, "edit-report", "pass=2&report=" + formEncode(ref("Report", 2)));
  EXPECT_EQ(maskShown(a.page),
            page("edit-report",
                 "<h3>Edit Report</h3>\n" + para("  Comment:") +
                     form("edit-report", row("Report:", area("text", "Umpire says")),
                          hidden("pass", "3") + hidden("report", ref("Report", 2)) +
                              hidden("shown", "#"),
                          "Edit")));

  // Report 1 with nopseud ticked loses its pseudonym (NULL) but keeps author 1; the comment keeps
  // NULL for both. Both redirect to the function list, not to an event.
  for (const auto& [body, stored] : std::vector<std::pair<std::string, std::string>>{
           {"report=" + formEncode(ref("Report", 1)) +
                "&pseudonym=" + formEncode(ref("Pseudonym", 1)) + "&nopseud=on&text=I+lost",
            "1\t1\tNULL\tI lost"},
           {"report=" + formEncode(ref("Report", 2)) + "&text=Umpire+rules",
            "2\tNULL\tNULL\tUmpire rules"}}) {
    SCOPED_TRACE(stored);
    a = run(root, "edit-report", "pass=3&" + body);
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(a.page, page("edit-report", "<h3>Edit Report</h3>\n" + para("  Report Updated")));
    EXPECT_EQ(refresh(a), "2; URL=umpire.cgi");
    // The rid is the first character of the expected row, which works only while these ids stay
    // single-digit.
    const std::string rid = stored.substr(0, 1);
    EXPECT_EQ(
        sql("SELECT rid, assassin, pseudonym, text FROM " + t("_reports") + " WHERE rid = " + rid),
        stored + "\n");
  }
}

TEST_F(EventCommandsTest, APlayerTouchesOnlyTheirOwnEventsAndReports) {
  // Any logged-in player could change every event and report of the game.
  struct Case {
    std::string what;
    // Sends the request with the umpire's cookie; these cases show that the same targets refused
    // to a player are accepted from the umpire.
    bool asRoot;
    std::string query;
    std::string body;
    // Whether the page must carry kRefused; when it must, the request must also leave every table
    // unchanged and give no redirect.
    bool refused;
  };
  // Event 1 is the carrier, 2 is meets (the player's assassin takes part), 3 is walks (only Bob
  // takes part).
  const std::string e1 = formEncode(ref("Event", 1)), e2 = formEncode(ref("Event", 2)),
                    e3 = formEncode(ref("Event", 3)), a1 = formEncode(ref("Assassin", 1)),
                    a2 = formEncode(ref("Assassin", 2));
  const std::vector<Case> cases = {
      {"other's event by id", false, "edit-event,3", "", true},
      {"carrier event by positional id", false, "edit-event,1", "", true},
      {"carrier event for the umpire", true, "edit-event,1", "", false},
      {"update other's event", false, "edit-event", "update=true&event=" + e3 + "&headline=x",
       true},
      {"update carrier event", false, "edit-event", "update=true&event=" + e1 + "&headline=x",
       true},
      {"participant into other's event", false, "add-participant",
       "pass=3&event=" + e3 + "&assassin=" + a1 + "&nopseud=on", true},
      {"participant form of carrier event", false, "add-participant,1", "", true},
      {"pseudonym in other's event", false, "change-participant-pseudonym",
       "pass=3&event=" + e3 + "&assassin=" + a2 + "&nopseudonym=on", true},
      {"pseudonym in carrier event", false, "change-participant-pseudonym,1,1", "", true},
      {"report by other's assassin", false, "add-report",
       "pass=3&event=" + e2 + "&assassin=" + a2 + "&report=x", true},
      {"report by other's assassin, form", false, "add-report",
       "pass=2&event=" + e2 + "&assassin=" + a2, true},
      {"comment by a player", false, "add-report", "pass=3&event=" + e2 + "&report=x", true},
      {"comment form for a player", false, "add-report", "pass=2&event=" + e2 + "&comment=on",
       true},
      {"report on a carrier event", false, "add-report",
       "pass=3&event=" + e1 + "&assassin=" + a1 + "&report=x", true},
      {"edit other's report", false, "edit-report,3", "", true},
      {"store other's report", false, "edit-report",
       "pass=3&report=" + formEncode(ref("Report", 3)) + "&text=x", true},
      {"store a comment", false, "edit-report",
       "pass=3&report=" + formEncode(ref("Report", 2)) + "&text=x", true},
      {"umpire stores another's report", true, "edit-report",
       "pass=3&report=" + formEncode(ref("Report", 3)) + "&text=x", false},
      {"death in other's event", false, "add-event",
       "pass=4&event=" + e3 + "&submit=Add+Death&victim=" + a2 + "&killer=" + a2, true},
      {"questions of other's event", false, "add-event", "pass=5&event=" + e3, true},
  };
  // Each case takes its own snapshot, because the umpire's accepted cases change rows that later
  // cases compare against.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = gameRows();
    const CgiAnswer a = run(c.asRoot ? root : player, c.query, c.body);
    // A refusal still answers with status 0: it is an ordinary page, not a failed request.
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    const bool refusedPage = a.page.find(kRefused) != std::string::npos;
    EXPECT_EQ(refusedPage, c.refused) << a.page;
    if (c.refused) {
      EXPECT_EQ(gameRows(), before);
      EXPECT_EQ(refresh(a), "");
    }
  }
}

TEST_F(EventCommandsTest, APlayerWorksOnTheirOwnEventsAndReports) {
  // Pickers offer a player only their own records; comments are not offered.
  CgiAnswer a = run(player, "edit-event");
  // Another player's assassin is named by number alone in a player's headlines.
  EXPECT_NE(
      a.page.find(option(ref("Event", 2), "[1-1-2026 10:00:00] Alice Arden meets assassin #2")),
      std::string::npos)
      << a.page;
  // walks (3) involves none of the player's assassins, so it is not offered.
  EXPECT_EQ(a.page.find(ref("Event", 3)), std::string::npos) << a.page;
  // The report picker holds only the player's own report 1; the comment (2) and Bob's report (3)
  // are missing.
  a = run(player, "edit-report");
  EXPECT_EQ(a.page.find(ref("Report", 2)), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find(ref("Report", 3)), std::string::npos) << a.page;
  // The report form offers no comment box and only the player's own assassin as author.
  a = run(player, "add-report");
  EXPECT_EQ(a.page.find("comment"), std::string::npos) << a.page;
  EXPECT_EQ(a.page.find(ref("Assassin", 2)), std::string::npos) << a.page;

  // The event time and flags are shown, not fields.
  a = run(player, "edit-event,2");
  EXPECT_NE(a.page.find(row("Event Time: ", "1-1-2026 10:00:00") + row("Active: ", "yes") +
                        row("Visible: ", "yes")),
            std::string::npos)
      << a.page;
  // A player's update changes the headline only, whatever else is posted.
  a = run(player, "edit-event",
          "update=true&event=" + formEncode(ref("Event", 2)) + "&headline=" +
              formEncode("[N1] ambushed [N2]") + "&time=" + formEncode("5-5-2026 5:00:00"));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,2");
  // Time and flags stay as they were (10:00, active 1, visible 1) though none of the boxes were
  // posted; only the headline changes, and the redirect goes to the event's page.
  EXPECT_EQ(sql("SELECT headline, time, active, visible FROM " + t("_events") + " WHERE eid = 2"),
            "[N1] ambushed [N2]\t" + std::to_string(Tools::unFormatTime("1-1-2026 10:00:00")) +
                "\t1\t1\n");

  // A player may store their own report under their own pseudonym.
  a = run(player, "edit-report",
          "pass=3&report=" + formEncode(ref("Report", 1)) +
              "&pseudonym=" + formEncode(ref("Pseudonym", 1)) + "&text=Mine");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(sql("SELECT text FROM " + t("_reports") + " WHERE rid = 1"), "Mine\n");

  // An event a player adds must stay theirs, or they could not add its deaths.
  const std::string before = gameRows();
  // Only Bob's assassin is posted, so the event would involve none of the player's own; the
  // refusal comes on a player's page, with no acting-time heading.
  a = run(player, "add-event",
          "pass=3&assassin0=" + formEncode(ref("Assassin", 2)) + "&event-time=" + formEncode(kNow) +
              "&headline=x&active=on&visible=on");
  EXPECT_EQ(a.page,
            playerPage("add-event", para("   An event you add needs a headline and one of your "
                                         "own assassins among those involved. Nothing was "
                                         "changed.")));
  EXPECT_EQ(gameRows(), before);
}

TEST_F(EventCommandsTest, AReportByAnAssassinOutsideTheEventIsAllowedAndMarked) {
  // Alice takes no part in "walks" (3), which is visible: she may report on it.
  // Symptom: add-report,3 offered her no author (only her own participants), so
  // Add failed with "Request Failed ... Nothing was stored". Her assassins are
  // offered, those who took part first: with a second one (3) taking part in
  // "walks", that one comes first there, and second on "meets".
  sql("INSERT INTO " + t("_assassins") + " (pid) VALUES (2)");
  sql("INSERT INTO " + t("_eventparticipants") +
      " (aid, eid, psid, pindex) VALUES (3, 3, NULL, 2)");
  const std::string first = option(ref("Assassin", 1), kAlice);
  const std::string second = option(ref("Assassin", 3), "Alice Arden (associated assassin #3)");
  // On walks, where assassin 3 takes part, it is listed before assassin 1; on meets, where
  // assassin 1 takes part, the order is reversed.
  for (const auto& [query, authors] :
       {std::pair{"add-report,3", second + first}, std::pair{"add-report,2", first + second}}) {
    SCOPED_TRACE(query);
    const CgiAnswer offered = run(player, query);
    ASSERT_EQ(offered.status, 0) << offered.err << offered.page;
    EXPECT_NE(offered.page.find(row("Assassin:", select("assassin", authors))), std::string::npos)
        << offered.page;
  }
  // Removes assassin 3 again, so the rest of the test runs on the fixture's two assassins.
  sql("DELETE FROM " + t("_eventparticipants") + " WHERE aid = 3");
  sql("DELETE FROM " + t("_assassins") + " WHERE aid = 3");
  CgiAnswer a = run(player, "add-report",
                    "pass=2&event=" + formEncode(ref("Event", 3)) +
                        "&assassin=" + formEncode(ref("Assassin", 1)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // Choosing Alice for walks still gives the form, with a line saying the report will be marked as
  // a bystander's.
  EXPECT_NE(a.page.find(para("  " + kAlice +
                             " takes no part in this event; the report is marked as a "
                             "bystander's.")),
            std::string::npos)
      << a.page;
  a = run(player, "add-report",
          "pass=3&event=" + formEncode(ref("Event", 3)) +
              "&assassin=" + formEncode(ref("Assassin", 1)) + "&nopseud=on&report=Saw+it");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // Not to the event's page, which is not hers and would refuse her.
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi");
  // The umpire's edit page marks Alice's report as a bystander's and leaves Bob's report, by a
  // participant, unmarked.
  a = run(root, "edit-event,3");
  EXPECT_NE(a.page.find(" <li>Report by Alice Arden on Bob Brand walks alone (by a bystander) ["),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find(" <li>Report by Bob Brand on Bob Brand walks alone ["), std::string::npos)
      << a.page;
}

TEST_F(EventCommandsTest, PostedRecordsThatDoNotBelongTogetherAreRefused) {
  // A victim outside the event or another assassin's pseudonym was stored as posted.
  const std::string e2 = formEncode(ref("Event", 2)), e3 = formEncode(ref("Event", 3)),
                    a1 = formEncode(ref("Assassin", 1)), crow = formEncode(ref("Pseudonym", 2));
  const std::string notAlices =
      "   The pseudonym Crow is not one of " + kAlice + "'s. Nothing was changed.";
  struct Case {
    std::string query;
    std::string body;
    std::string line;
  };
  // The death case names Alice, who is not in walks; the headline case posts 81 characters, one
  // over the limit of 80, with assassin 1 alone.
  const std::vector<Case> cases = {
      {"add-event",
       "pass=4&event=" + e3 + "&submit=Add+Death&victim=" + a1 +
           "&killer=" + formEncode(ref("Assassin", 2)),
       "   " + kAlice +
           " takes no part in this event. The death was not added. The event stays stored as it "
           "was, with its headline and without this death: [1-1-2026 11:00:00] Bob Brand walks "
           "alone."},
      {"add-event",
       "pass=3&assassin0=" + a1 + "&pseudonym0=" + crow + "&event-time=" + formEncode(kNow) +
           "&headline=x",
       notAlices},
      {"add-event",
       "pass=3&assassin0=" + a1 + "&event-time=" + formEncode(kNow) +
           "&headline=" + std::string(81, 'h'),
       "   Headline is too long: 81 characters, at most 80. Nothing was changed. What you "
       "entered is below: shorten it and submit it again."},
      {"add-participant", "pass=3&event=" + e3 + "&assassin=" + a1 + "&pseudonym=" + crow,
       notAlices},
      {"change-participant-pseudonym",
       "pass=3&event=" + e2 + "&assassin=" + a1 + "&pseudonym=" + crow, notAlices},
      {"add-report", "pass=3&event=" + e2 + "&assassin=" + a1 + "&pseudonym=" + crow + "&report=x",
       notAlices},
      {"edit-report",
       "pass=3&report=" + formEncode(ref("Report", 1)) + "&pseudonym=" + crow + "&text=x",
       notAlices},
  };
  // Each case must show its line as a paragraph, give no redirect and leave every table as it was;
  // the umpire's cookie is used, so no case here is refused for ownership.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " " + c.body);
    const std::string before = gameRows();
    const CgiAnswer a = run(root, c.query, c.body);
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_NE(a.page.find(para(c.line)), std::string::npos) << a.page;
    EXPECT_EQ(refresh(a), "");
    EXPECT_EQ(gameRows(), before);
  }
}

}  // namespace
}  // namespace oxmere

namespace oxmere {
namespace {

// The same game with the wanted plugin, whose event questions are two per
// participant: "Make <name> wanted?" and "Crime:".
class WebEventQuestionsTest : public EventCommandsTest {
 protected:
  // Loads one extra plugin for every test of this class; the fixture's records stay the same.
  std::string extraConfigXml() override {
    return "<plugin name=\"wanted\" class=\"oxmere.watermelon.Watermelon\"></plugin>";
  }
  // The hidden fields of a page's form, posted back as a browser would, without
  // the acting time (run adds it).
  static std::string hiddenFields(const std::string& page) {
    // Matches hidden inputs exactly as the form helpers write them, with double quotes and " />";
    // inputs written any other way are not picked up.
    static const std::regex field("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\" />");
    std::string body;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), field);
         it != std::sregex_iterator(); ++it) {
      // run adds the acting time itself, first in the body, so it is left out here.
      if ((*it)[1] == "nowtime") continue;
      std::string value = (*it)[2];
      // Entities are turned back into characters with &amp; last: decoding it first would turn
      // "&amp;lt;" into "&lt;" and then "<", while in this order it ends as "&lt;", which is what
      // a browser would post.
      for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
               {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at))
          value.replace(at, entity.size(), c);
      }
      // Each pair is form-encoded and joined with '&', the first without one, so callers can
      // append more fields after an '&'.
      body += (body.empty() ? "" : "&") + formEncode((*it)[1]) + "=" + formEncode(value);
    }
    return body;
  }
  std::string wantedRows() {
    return sql("SELECT event, assassin, field, value FROM " + t("_statechanges") +
               " WHERE pluginName = 'wanted' ORDER BY scid");
  }
};

TEST_F(WebEventQuestionsTest, PluginQuestionsAreAskedAndTheirAnswersApplied) {
  // Ending the deaths of meets opens the question step, with questions in place order: indexes 0
  // and 1 for Alice, 2 and 3 for Bob.
  CgiAnswer a = run(root, "add-event",
                    "pass=4&event=" + formEncode(ref("Event", 2)) + "&submit=No+More+Deaths");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  for (const std::string& r : {row("Make Alice Arden wanted?", checkbox("::wanted/Check/0", false)),
                               row("Crime:", text("::wanted/Text/1", "")),
                               row("Make Bob Brand wanted?", checkbox("::wanted/Check/2", false)),
                               row("Crime:", text("::wanted/Text/3", ""))})
    EXPECT_NE(a.page.find(r), std::string::npos) << r << a.page;
  EXPECT_NE(a.page.find(hidden("pass", "5")), std::string::npos);
  EXPECT_NE(a.page.find(hidden("event", ref("Event", 2))), std::string::npos);
  // xmlProblems must report nothing for the page, plugin rows included.
  EXPECT_EQ(xmlProblems(a.page), "");

  // Posts the page's own hidden fields back with Bob's answers, wanted ticked and crime "Arson";
  // both rows land on event 2 for assassin 2.
  a = run(root, "add-event",
          hiddenFields(a.page) + "&" + formEncode("::wanted/Check/2") + "=on&" +
              formEncode("::wanted/Text/3") + "=Arson");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,2");
  EXPECT_EQ(wantedRows(), "2\t2\twanted\ttrue\n2\t2\tcrime\tArson\n");
}

TEST_F(WebEventQuestionsTest, AnswersToQuestionsOfAnEventThatChangedMeanwhileAreNotApplied) {
  // Answers were paired with questions by position after the event had changed.
  CgiAnswer a = run(root, "add-event",
                    "pass=4&event=" + formEncode(ref("Event", 3)) + "&submit=No+More+Deaths");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  // The answers are built from the page as it was, with question 0 ticked, which then meant Bob,
  // the only participant of walks.
  const std::string answers = hiddenFields(a.page) + "&" + formEncode("::wanted/Check/0") + "=on";
  // Meanwhile Alice is entered ahead of Bob (another umpire's request): by
  // position, the answer about Bob would now make her wanted.
  sql("INSERT INTO " + t("_eventparticipants") + " (aid, eid, psid, pindex) VALUES (1, 3, 1, 0)");
  // The answers no longer match the event: the game-changed line is shown, the questions come
  // again with Alice at index 0 and unticked, and no wanted row is written.
  a = run(root, "add-event", answers);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find(para(std::string("   ") + QuestionRound::kGameChangedLine)),
            std::string::npos)
      << a.page;
  EXPECT_NE(a.page.find(row("Make Alice Arden wanted?", checkbox("::wanted/Check/0", false))),
            std::string::npos)
      << a.page;
  EXPECT_EQ(refresh(a), "");
  EXPECT_EQ(wantedRows(), "");
}

TEST_F(WebEventQuestionsTest, AQuestionLabelNamingAPlayerIsShownAsText) {
  // A player's real name in a question label ran as markup on the umpire's page.
  sql("UPDATE " + t("_players") + " SET name = '<img src=x onerror=alert(1)>' WHERE pid = 3");
  // Player 3's name is set to markup; the label must show it escaped, and the raw tag must appear
  // nowhere on the page.
  const CgiAnswer a = run(root, "add-event",
                          "pass=4&event=" + formEncode(ref("Event", 2)) + "&submit=No+More+Deaths");
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find(row("Make &lt;img src=x onerror=alert(1)&gt; wanted?",
                            checkbox("::wanted/Check/2", false))),
            std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("<img src=x"), std::string::npos) << a.page;
  EXPECT_EQ(xmlProblems(a.page), "");
}

// The same game with the competency and wanted plugins, whose event questions
// are two per participant, each naming its participant.
class PlayersKillTest : public EventCommandsTest {
 protected:
  // Two plugins, competency with a default extension of 7 days, then wanted.
  std::string extraConfigXml() override {
    return "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"default-extension\">7</property>"
           "<property name=\"warning\">2</property>"
           "<property name=\"deadline-at\">Due: </property>"
           "<property name=\"incompetent\">Incompetent</property></plugin>"
           "<plugin name=\"wanted\" class=\"oxmere.watermelon.Watermelon\"></plugin>";
  }
  // Alice's step 3 of add-event with both assassins; the fields that carry the new
  // event, numbered `eid`, to its later steps.
  std::string aliceAddsEventWithBob(int eid, const std::string& headline) {
    // Runs the player's pass 3 and reads the eventsig hidden field from its page; the fields
    // returned are appended to every later step for that event in the tests below.
    const CgiAnswer a = run(player, "add-event",
                            "pass=3&assassin0=" + formEncode(ref("Assassin", 1)) + "&assassin1=" +
                                formEncode(ref("Assassin", 2)) + "&event-time=" + formEncode(kNow) +
                                "&headline=" + formEncode(headline) + "&active=on&visible=on");
    EXPECT_EQ(a.status, 0) << a.err << a.page;
    std::smatch m;
    EXPECT_TRUE(
        std::regex_search(a.page, m, std::regex("name=\"eventsig\" value=\"([0-9a-f.]+)\"")))
        << a.page;
    return "&event=" + formEncode(ref("Event", eid)) + "&eventsig=" + std::string(m[1]);
  }
  std::string pluginRows() {
    // Only plugin state changes, each with its plugin name, so rows of both plugins show.
    return sql("SELECT event, assassin, pluginName, field, value FROM " + t("_statechanges") +
               " WHERE class = 'oxmere.PluginStateChange' ORDER BY scid");
  }
};

TEST_F(PlayersKillTest, AKillEarnsItsKillerWhatTheUmpiresFormProposesAndNothingElse) {
  // A player's event without a death extended both players' deadlines, a kill
  // redeemed or extended its victim too, the page showed the player the victim's
  // state, and a player who stopped before a lone "Answer" step got nothing.
  const std::string coffee = aliceAddsEventWithBob(4, "[P1] and [P2] had coffee");
  // Event 4 has no death; ending its deaths gives the player the finish line at once, with no
  // question step and no plugin row.
  CgiAnswer a = run(player, "add-event", "pass=4&submit=No+More+Deaths" + coffee);
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_EQ(a.page, playerPage("add-event",
                               "<h3>Add a new event</h3>\n" +
                                   para("  New event added successfully. The umpire answers the "
                                        "plugins' questions about it.")));
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,4");
  EXPECT_EQ(pluginRows(), "");

  // Alice kills Bob: her own assassin's kill redeems her (she was never made
  // competent) with the proposed days, from the event's time; Bob gets nothing,
  // and nobody is made wanted (the form proposes no).
  const std::string kill = aliceAddsEventWithBob(5, "[P1] got [P2]");
  // Event 5: Alice's assassin kills Bob's, and the page lists what was applied for the killer
  // only.
  a = run(player, "add-event",
          "pass=4&submit=Add+Death" + kill + "&victim=" + formEncode(ref("Assassin", 2)) +
              "&killer=" + formEncode(ref("Assassin", 1)));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(
      a.page.find(para("Added kill of assassin #2 by " + kAlice + ".") +
                  para("  Applied for " + kAlice + "'s kill, as the umpire's form proposes:") +
                  "<ul>\n   <li>Redeem Alice Arden from incompetency? yes</li>\n"
                  "   <li>Competency Extension (days): 7</li>\n</ul>\n"),
      std::string::npos)
      << a.page;
  EXPECT_EQ(a.page.find("Redeem Bob"), std::string::npos) << a.page;
  // The deadline is the event time plus 7 days in milliseconds: unFormatTime(kNow) + 7 ×
  // 86,400,000, since the event was posted at the acting time.
  const std::string earned = "5\t1\tcompetency\tcompetent\ttrue\n5\t1\tcompetency\tcompetency\t" +
                             std::to_string(Tools::unFormatTime(kNow) + 7 * 86400000LL) + "\n";
  EXPECT_EQ(pluginRows(), earned);

  // The last step applies nothing more, and answers posted by hand are refused.
  a = run(player, "add-event", "pass=4&submit=No+More+Deaths" + kill);
  EXPECT_EQ(refresh(a), "2; URL=umpire.cgi?edit-event,5");
  // Answers posted by hand to pass 5 are refused, and the rows stay as the kill earned them.
  a = run(player, "add-event",
          "pass=5" + kill + "&" + formEncode("::competency/Check/2") + "=on&" +
              formEncode("::wanted/Check/2") + "=on");
  EXPECT_NE(a.page.find(para("   The plugins' questions about an event you add are the "
                             "umpire's. Nothing was changed.")),
            std::string::npos)
      << a.page;
  EXPECT_EQ(pluginRows(), earned);
}

}  // namespace
}  // namespace oxmere
