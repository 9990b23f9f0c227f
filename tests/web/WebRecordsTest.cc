// The web commands on people against the real umpire.cgi: add-player (with and
// without an assassin), add-assassin, edit-assassin, add-pseudonym and
// edit-pseudonym, their pages, the rows they store and their Refresh headers, and
// what a player who is not the root user may touch.
#include <map>
#include <regex>

#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "support/Records.h"
#include "web/QuestionRound.h"
#include "web/UmpireTest.h"

namespace oxmere {
namespace {

// Each page that page() builds ends with this link back to the function list. It is passed to
// pageFoot together with the umpire's address.
const std::string kEnvBackLink = "<a href=\"umpire.cgi\">Go Back to Function List</a>\n";

// Builds the whole page a command is expected to answer with, so tests can compare pages with
// EXPECT_EQ, where one differing byte fails. The title is the command's name, for example
// "add-player".
std::string page(const std::string& title, const std::string& body) {
  return pageHead(title) + body + pageFoot(kEnvBackLink, "umpire@example.org");
}

// The value of a header line, or "" when the answer has none.
std::string header(const CgiAnswer& a, const std::string& name) {
  // rfind with position 0 is a prefix test, and the first matching line wins. For example,
  // "Refresh: 2; URL=umpire.cgi" with name "Refresh" skips 9 characters and gives "2;
  // URL=umpire.cgi". A header whose value is empty also gives "", so tests cannot tell it from a
  // missing header.
  for (const std::string& h : a.headers)
    if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
  // Tests use this empty result to check that a refused or continued request sets no Refresh
  // header.
  return "";
}

// Builds the reference the CGI writes into forms and stored values for one record. For example,
// ref("Player", 4) gives "__::oxmere.Player(4)".
std::string ref(const std::string& cls, int id) {
  return "__::oxmere." + cls + "(" + std::to_string(id) + ")";
}

// Turns the five HTML entities the pages use back into characters. "&amp;" comes last, so
// "&amp;lt;" becomes "&lt;" and not "<".
std::string unescape(std::string text) {
  for (const auto& [entity, c] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    // Each search resumes one past the replacement, so a produced "&" is never rescanned. For
    // example, "&amp;amp;" loses only one level and becomes "&amp;".
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string(entity).size(), c);
  }
  // The text is taken by value, so the caller's string is left as it was.
  return text;
}

// What a browser posts from the page's first form: its text and hidden fields and
// ticked boxes, each text field labelled by a key of `typed` holding that value.
std::string postedForm(const std::string& page,
                       const std::map<std::string, std::string>& typed = {}) {
  // Only the first form on the page is read: the text between the first "<form" and the first
  // "</form>". On a page with no form, find gives npos and substr throws std::out_of_range.
  const std::string form =
      page.substr(page.find("<form"), page.find("</form>") - page.find("<form"));
  // The three groups are the label cell, the field's name and its value. A text input is only
  // matched when it sits in the cell right after its label.
  static const std::regex text(
      "<td>([^<]*)</td>\\s*<td><input type=\"text\" name=\"([^\"]*)\" "
      "value=\"([^\"]*)\"");
  // Hidden fields carry the round's identity, such as pass, assassin and event, so they are posted
  // back as the page gave them.
  static const std::regex hidden("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\"");
  // Only ticked boxes match, and only in the single-quoted form the pages write. An unticked box
  // is left out, as a browser would leave it out. Selects and textareas match none of the three
  // patterns and are never posted.
  static const std::regex box("<input type='checkbox' name='([^']*)' checked='checked'");
  std::string body;
  // Joins pairs with "&". Names are unescaped, then form-encoded; values arrive already unescaped
  // and are only encoded.
  auto add = [&body](const std::string& name, const std::string& value) {
    body += (body.empty() ? "" : "&") + formEncode(unescape(name)) + "=" + formEncode(value);
  };
  // Text fields are added first, then hidden fields, then boxes, so the order of the body follows
  // from these loops and not from the page.
  for (std::sregex_iterator it(form.begin(), form.end(), text), end; it != end; ++it) {
    // Fields are looked up by their label text, not their name. This lets a test fill in a plugin
    // question, such as {"Seed value", "7"}, without knowing the field name the page generated for
    // it.
    auto label = typed.find((*it)[1]);
    // A typed value is posted as given. An untyped field posts its shown value, with entities
    // decoded.
    add((*it)[2], label != typed.end() ? label->second : unescape((*it)[3]));
  }
  for (std::sregex_iterator it(form.begin(), form.end(), hidden), end; it != end; ++it)
    add((*it)[1], unescape((*it)[2]));
  for (std::sregex_iterator it(form.begin(), form.end(), box), end; it != end; ++it)
    add((*it)[1], "on");
  // The submit button is an input none of the patterns match, so its pair is appended here by
  // hand.
  return body + "&submit=Add";
}

// The targets plugin is configured under another spelling than the one it files
// its values under, as the set-up page proposes it.
class WebRecordsTest : public UmpireTest {
 protected:
  // Address of Bob, who becomes player 3 in SetUp after the umpire (player 1) and Alice (player
  // 2).
  static constexpr const char* kBob = "bob@example.org";

  // Loads the targets plugin under the name "Tuttifrutti". Its values are stored as "tuttifrutti",
  // which several tests below compare against the configured spelling.
  std::string extraConfigXml() override {
    return "<plugin name=\"Tuttifrutti\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>";
  }

  // Alice (player 2) plays assassin 1 as "Nightjar" (pseudonym 1), Bob (player 3)
  // plays assassin 2 as "Kestrel" (pseudonym 2); both active since event 1.
  void SetUp() override {
    // The base set-up runs first; its log-in accounts and tables are needed by everything below.
    UmpireTest::SetUp();
    // When the base set-up skipped the test, no records are made.
    if (IsSkipped()) return;
    // Bob is stored before any event, so the loop below can find him by pid 3.
    addPlayerRow("Bob Brand", kBob, "bobpw");
    // This event becomes event 1, which newChanges leaves out through "event > 1".
    auto* start = new Event();
    start->setActive(true);
    start->setEventTime(1000);
    // Alice's assassin and pseudonym get id 1 and Bob's get id 2, following the loop order. Later
    // tests rely on these ids through ref().
    for (int pid : {2, 3}) {
      auto* a = new Assassin();
      a->setPlayer(Player::getByPid(pid));
      auto* p = new Pseudonym();
      p->setValue(pid == 2 ? "Nightjar" : "Kestrel");
      // Each assassin's activation and first pseudonym gain are both filed on the one start event.
      start->addStateChange(new AssassinActivation(a));
      start->addStateChange(new PseudonymGain(a, p));
      // Kept so that EditAssassinTest can attach plugin values to these assassins.
      assassins.push_back(a);
    }
    // Nothing reaches the tables until this commit. The ids the tests expect next (aid 3, psid 3,
    // eid 2) follow on from the rows stored here.
    testsupport::commitRecords();
    // Each request sends one of these cookies: root is the umpire, and alice is a player who is
    // not the root user.
    root = cookieHeader(logIn(kRoot, kRootPassword));
    alice = cookieHeader(logIn(kPlayer, kPlayerPassword));
  }

  // One call to the CGI: the query picks the command, and the body is the posted form, or empty
  // for a plain page request.
  CgiAnswer as(const std::string& cookie, const std::string& query, const std::string& body = "") {
    return umpire({query, body, cookie});
  }
  // The state changes of events after the set-up's, one "class|plugin|field|value"
  // per row in id order.
  std::string newChanges() {
    // Each row comes back with its columns separated by tabs, as the expected strings below show.
    // Filtering on "event > 1" keeps the set-up's changes out.
    return sql("SELECT class, pluginName, field, value FROM " + t("_statechanges") +
               " WHERE event > 1 ORDER BY scid");
  }
  // In this output a line feed stored in a text column shows as a backslash and n, while a
  // carriage return stays raw; the expectations below rely on this.
  std::string playerRow(int pid) {
    return sql("SELECT name, email, college, address, waterstatus, notes FROM " + t("_players") +
               " WHERE pid = " + std::to_string(pid));
  }
  // Rows of every table a command here could write.
  std::string everything() {
    // Taken before and after a command to show that nothing was written. It covers row counts, the
    // pseudonym texts and four player columns, but not water status or notes.
    return rowCounts() +
           sql("SELECT COUNT(*), GROUP_CONCAT(pseudonym ORDER BY psid) FROM " + t("_pseudonyms")) +
           sql("SELECT GROUP_CONCAT(CONCAT_WS('|', name, email, college, address) ORDER BY pid) "
               "FROM " +
               t("_players"));
  }

  // Index 0 is Alice's assassin 1 and index 1 is Bob's assassin 2.
  std::vector<Assassin*> assassins;
  // Cookie headers for the umpire and for Alice, set by SetUp.
  std::string root, alice;
};

TEST_F(WebRecordsTest, AddPlayerShowsTheFormThenStoresThePlayerAndMovesOn) {
  // With no body, the command answers with its empty form.
  const CgiAnswer form = as(root, "add-player");
  ASSERT_EQ(form.status, 0) << form.err;
  // The first two entries of the college list. The second keeps its trailing blank, which
  // EditAssassinTest matches against Bob's stored college.
  const std::string collegeOptions =
      "   <option>Abbotsmere</option>\n   <option>All Hallows </option>\n";
  // The email field is filled in beforehand with the domain only, ready for the user to add their
  // name in front of it.
  EXPECT_NE(form.page.find("<h3>Add a new player</h3>\n"
                           "<p>\n"
                           "  Please enter their details below:\n"
                           "</p>\n"
                           "<form action='umpire.cgi?add-player' method='post'>\n"
                           "<table>\n"
                           "   <tr>\n"
                           "      <td>Real Name:</td>\n"
                           "      <td><input type=\"text\" name=\"name\" value=\"\"  /></td>\n"
                           "   </tr>\n"
                           "   <tr>\n"
                           "      <td>Email:</td>\n"
                           "      <td><input type=\"text\" name=\"email\" "
                           "value=\"@dunmere.ac.uk\"  /></td>\n"
                           "   </tr>\n"
                           "   <tr>\n"
                           "      <td>College:</td>\n"
                           "      <td><select name='college'>\n" +
                           collegeOptions),
            std::string::npos)
      << form.page;
  EXPECT_NE(
      form.page.find("      <td>Address:</td>\n"
                     "      <td><textarea name='address' cols='30' rows='4'></textarea></td>\n"
                     "   </tr>\n"
                     "   <tr>\n"
                     "      <td>Water Status:</td>\n"
                     "      <td><select name='water'>\n"
                     "   <option>No Water</option>\n"
                     "   <option>Water With Care</option>\n"
                     "   <option>Full Water</option>\n"
                     "</select>\n"
                     "</td>\n"
                     "   </tr>\n"
                     "   <tr>\n"
                     "      <td>Notes (will be sent to assassins):</td>\n"
                     "      <td><textarea name='notes' cols='30' rows='4'></textarea></td>\n"),
      std::string::npos)
      << form.page;
  // A new player's form chooses no option in advance in any select.
  EXPECT_EQ(form.page.find("selected="), std::string::npos);
  // The page must parse as well-formed XML.
  EXPECT_EQ(xmlProblems(form.page), "");

  // The address carries CRLF, as a textarea posts it, and the college "Larkspur" is not among the
  // two listed options.
  const CgiAnswer done =
      as(root, "add-player",
         "name=Carol+Cole&email=carol%40example.org&college=Larkspur&address=" +
             formEncode("1 Lane\r\nTown") + "&water=Full+Water&notes=Tall&submit=Add");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.page, page("add-player", "<p>\n  New player added successfully.\n</p>\n"));
  // The page sends the browser back to the function list after two seconds.
  EXPECT_EQ(header(done, "Refresh"), "2; URL=umpire.cgi");
  // The new player is pid 4, after Bob. In the address, CR is kept and LF is shown as a backslash
  // and n.
  EXPECT_EQ(playerRow(4),
            "Carol Cole\tcarol@example.org\tLarkspur\t1 Lane\r\\nTown\tFull "
            "Water\tTall\n");
}

TEST_F(WebRecordsTest, AddPlayerRefusesDetailsTooLongForTheirColumnsAndStoresNothing) {
  const std::string before = everything();
  const CgiAnswer a =
      as(root, "add-player", "name=" + std::string(51, 'n') + "&college=Larkspur&submit=Add");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page, page("add-player",
                         "<p>\n   Real Name is too long: 51 characters, at most 50.\n</p>\n"
                         "<p>\n   Nothing was changed. Please go back and try again.\n</p>\n"));
  // A refused request sets no Refresh, so the message stays on screen.
  EXPECT_EQ(header(a, "Refresh"), "");
  // The whole request is refused and not even part of it is stored.
  EXPECT_EQ(everything(), before);
}

TEST_F(WebRecordsTest, AddPlayerWithAssassinGoesOnToTheAssassinFormForThatPlayer) {
  const CgiAnswer a = as(root, "add-player-with-assassin",
                         "name=Dan+Dale&email=dan%40example.org&college=Fenwick&water=No+Water&"
                         "submit=Add");
  ASSERT_EQ(a.status, 0) << a.err;
  // No Refresh here, because the answer goes straight on to the assassin form for the player just
  // stored.
  EXPECT_EQ(header(a, "Refresh"), "");
  // The assassin form names the new player, pid 4, in a hidden field. It ticks active in advance
  // and carries pass=2 for the next step.
  EXPECT_EQ(a.page,
            page("add-player-with-assassin",
                 "<p>\n"
                 "  New player added successfully.\n"
                 "</p>\n"
                 "<h3>Add a new assassin</h3>\n"
                 "<form action='umpire.cgi?add-assassin' method='post'>\n"
                 "<table>\n"
                 "   <tr>\n"
                 "      <td>Player:</td>\n"
                 "      <td>Dan Dale</td>\n"
                 "   </tr>\n"
                 "   <tr>\n"
                 "      <td>Make assassin active?</td>\n"
                 "      <td><input type='checkbox' name='active' checked='checked' /></td>\n"
                 "   </tr>\n"
                 "   <tr>\n"
                 "      <td>Initial Pseudonym:</td>\n"
                 "      <td><input type=\"text\" name=\"pseudonym\" value=\"\"  /></td>\n"
                 "   </tr>\n"
                 "   <tr>\n"
                 "      <td colspan='2' style='text-align:center;'>\n"
                 "         <input type=\"hidden\" name=\"player\" value=\"" +
                     ref("Player", 4) +
                     "\" />\n"
                     "         <input type=\"hidden\" name=\"pass\" value=\"2\" />\n"
                     "         <input type='submit' name='submit' value='Add' />\n"
                     "      </td>\n"
                     "   </tr>\n"
                     "</table>\n"
                     "</form>\n"));
  // The fields not posted (address and notes) are stored empty.
  EXPECT_EQ(playerRow(4), "Dan Dale\tdan@example.org\tFenwick\t\tNo Water\t\n");
}

TEST_F(WebRecordsTest, AddAssassinStoresTheAssassinAndItsFirstChangesThenFinishes) {
  // With no body, the first pass offers every player by real name, with each option's value a
  // Player reference.
  const CgiAnswer picker = as(root, "add-assassin");
  EXPECT_NE(picker.page.find("<td>Select Player to add assassin for:</td>\n"
                             "      <td><select name='player'>\n"
                             "   <option value='" +
                             ref("Player", 2) + "'>Alice Arden</option>\n"),
            std::string::npos)
      << picker.page;

  // Second pass for Bob. It creates assassin 3, the new event 2 and pseudonym 3 "Heron", then asks
  // the plugins' questions.
  const CgiAnswer second =
      as(root, "add-assassin",
         "player=" + formEncode(ref("Player", 3)) + "&active=on&pseudonym=Heron&pass=2&submit=Add");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.page.find("<h3>Add a new assassin</h3>\n"
                             "<p>\n"
                             "   Assassin Created, Additional Questions:\n"
                             "</p>\n"),
            std::string::npos)
      << second.page;
  // The hidden assassin and event fields tell the answering pass which assassin and event the
  // answers belong to.
  EXPECT_NE(second.page.find("<input type=\"hidden\" name=\"assassin\" value=\"" +
                             ref("Assassin", 3) + "\" />\n"),
            std::string::npos);
  EXPECT_NE(second.page.find("<input type=\"hidden\" name=\"event\" value=\"" + ref("Event", 2) +
                             "\" />\n"),
            std::string::npos);
  // Bob now has two assassins: 2 from the set-up and 3 from this pass.
  EXPECT_EQ(sql("SELECT pid FROM " + t("_assassins") + " WHERE aid = 3"), "3\n");
  // Event 2 has no headline, is active and is not visible.
  EXPECT_EQ(sql("SELECT headline IS NULL OR headline = '', active, visible FROM " + t("_events") +
                " WHERE eid = 2"),
            "1\t1\t0\n");
  // The activation and the first pseudonym are filed under the plugin "vanilla".
  EXPECT_EQ(newChanges(),
            "oxmere.AssassinActivation\tvanilla\tactive\ttrue\n"
            "oxmere.PseudonymGain\tvanilla\tpseudonym-gain\t" +
                ref("Pseudonym", 3) + "\n");
  EXPECT_EQ(sql("SELECT pseudonym, assassin FROM " + t("_pseudonyms") + " WHERE psid = 3"),
            "Heron\t3\n");

  // The question labels come from the targets plugin, which is how postedForm finds the seed
  // field.
  EXPECT_NE(second.page.find("<td>Seed value</td>"), std::string::npos) << second.page;
  EXPECT_NE(second.page.find("<td>Use targetting?</td>"), std::string::npos);

  // Posts the question form back with the seed set to 7, keeping the hidden identity fields and
  // any boxes ticked in advance.
  const CgiAnswer last = as(root, "add-assassin", postedForm(second.page, {{"Seed value", "7"}}));
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(
      last.page,
      page("add-assassin",
           "<p>\n  New assassin added successfully, additional questions completed.\n</p>\n"));
  // After the last pass, the page moves on to editing the new assassin 3.
  EXPECT_EQ(header(last, "Refresh"), "2; URL=umpire.cgi?edit-assassin,3");
  // The answers are filed on event 2, the same event as the assassin, under "tuttifrutti" and not
  // the configured "Tuttifrutti".
  EXPECT_EQ(sql("SELECT class, pluginName, field, value FROM " + t("_statechanges") +
                " WHERE event = 2 AND class = 'oxmere.PluginStateChange' ORDER BY scid"),
            "oxmere.PluginStateChange\ttuttifrutti\tseed\t7\n"
            "oxmere.PluginStateChange\ttuttifrutti\tin use\ttrue\n");
}

TEST_F(WebRecordsTest, AddAssassinAnswersThatNoLongerMatchTheQuestionsAreNotApplied) {
  // Symptom mended: answers were paired with questions by position alone, so any
  // change between asking and answering filed them on the wrong question.
  const CgiAnswer second =
      as(root, "add-assassin", "player=" + formEncode(ref("Player", 3)) + "&pass=2&submit=Add");
  ASSERT_EQ(second.status, 0) << second.err;
  // The snapshot is taken after the assassin exists, so only what the answering pass writes is
  // compared.
  const std::string before = everything();
  // The round's identity fields are left out, as from a form of another round.
  std::smatch seed;
  // The seed field's name is generated, so it is read from the page to build an answer for that
  // field alone.
  ASSERT_TRUE(std::regex_search(
      second.page, seed,
      std::regex("<td>Seed value</td>\\s*<td><input type=\"text\" name=\"([^\"]*)\"")));
  // Sends pass, assassin, event and the seed value, but none of the other hidden fields the
  // round's form carries.
  const CgiAnswer last =
      as(root, "add-assassin",
         "pass=3&assassin=" + formEncode(ref("Assassin", 3)) +
             "&event=" + formEncode(ref("Event", 2)) + "&" + formEncode(seed[1]) + "=9&submit=Add");
  ASSERT_EQ(last.status, 0) << last.err;
  // The answers are not applied; instead the page shows the round's game-changed line and asks the
  // questions again.
  EXPECT_NE(last.page.find(QuestionRound::kGameChangedLine), std::string::npos) << last.page;
  EXPECT_NE(last.page.find("<td>Seed value</td>"), std::string::npos);
  // The repeated questions set no Refresh, so the user can answer them.
  EXPECT_EQ(header(last, "Refresh"), "");
  EXPECT_EQ(everything(), before);
}

TEST_F(WebRecordsTest, AddAssassinUntickedWithoutPseudonymStoresNoChanges) {
  const CgiAnswer a =
      as(root, "add-assassin",
         "player=" + formEncode(ref("Player", 2)) + "&pseudonym=&pass=2&submit=Add");
  ASSERT_EQ(a.status, 0) << a.err;
  // The assassin row is still made, so Alice now has assassins 1 and 3.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_assassins") + " WHERE pid = 2"), "2\n");
  // An event 2 is stored as well, but newChanges shows that no state change was filed on it.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "2\n");
  EXPECT_EQ(newChanges(), "");
}

TEST_F(WebRecordsTest, AddAssassinForAPlayerThatDoesNotExistIsAnErrorAndStoresNothing) {
  const std::string before = everything();
  const CgiAnswer a =
      as(root, "add-assassin",
         "player=" + formEncode(ref("Player", 99)) + "&active=on&pass=2&submit=Add");
  // Status 1 marks the answer as an error, unlike the refusals above, which keep status 0.
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.page.find("There is no player numbered 99"), std::string::npos) << a.page;
  EXPECT_EQ(everything(), before);
}

// Alice's details the way old rows hold them: a college from no list, no water
// status, an address over two lines; her assassin has a text and a record value
// of the targets plugin (filed as "tuttifrutti", configured as "Tuttifrutti") and
// a value of a plugin this game does not load. Bob's college is a list entry with
// its trailing blank.
class EditAssassinTest : public WebRecordsTest {
 protected:
  void SetUp() override {
    WebRecordsTest::SetUp();
    if (IsSkipped()) return;
    // Gives Alice values from no form list: the college "Old Hall", an empty water status and an
    // address with a bare LF.
    sql("UPDATE " + t("_players") +
        " SET college = 'Old Hall', waterstatus = '', address = 'Flat 2\nHigh St', notes = "
        "'Quiet' WHERE pid = 2");
    // Bob's stored college keeps the list entry's trailing blank.
    sql("UPDATE " + t("_players") +
        " SET college = 'All Hallows ', waterstatus = 'Full Water' WHERE pid = 3");
    // Event 2, at time 2000, holds the three plugin values, so laterChanges reads only changes
    // after it through "event > 2".
    auto* values = new Event();
    values->setActive(true);
    values->setEventTime(2000);
    values->addStateChange(new PluginStateChange(assassins[0], "tuttifrutti", "note", "x"));
    // The link value refers to Bob's assassin 2 as a record and not as text.
    values->addStateChange(new PluginStateChange(assassins[0], "tuttifrutti", "link",
                                                 static_cast<CanonicalEntity*>(assassins[1])));
    // "ghost" is not configured in this game; this value lets the tests show how the edit form and
    // the update treat it.
    values->addStateChange(new PluginStateChange(assassins[0], "ghost", "rank", "3"));
    testsupport::commitRecords();
  }
  // The edit form of assassin 1 posted back as a browser would, with `changes`
  // replacing or adding fields ("" as a value leaves the field out).
  std::string alicePosted(const std::map<std::string, std::string>& changes = {}) {
    // The defaults are what the edit form shows for assassin 1, so posting them alone changes
    // nothing. The address uses CRLF as a textarea posts it, and the water status is an empty
    // string.
    std::map<std::string, std::string> fields = {{"name", "Alice Arden"},
                                                 {"email", kPlayer},
                                                 {"college", "Old Hall"},
                                                 {"address", "Flat 2\r\nHigh St"},
                                                 {"water", ""},
                                                 {"notes", "Quiet"},
                                                 {"active", "on"},
                                                 {"alive", "on"},
                                                 {"assassin", ref("Assassin", 1)},
                                                 {"update", "true"},
                                                 {"tuttifrutti_note", "x"},
                                                 {"tuttifrutti_link", ref("Assassin", 2)},
                                                 {"ghost_rank", "3"},
                                                 {"submit", "Edit"}};
    // A key passed in changes replaces its default, or adds a field not listed above.
    for (const auto& [k, v] : changes) fields[k] = v;
    std::string body;
    for (const auto& [k, v] : fields) {
      // A value of "" passed in changes drops the field, so {"alive", ""} posts the box unticked.
      // The default empty water value is still posted as "water=".
      if (v.empty() && changes.contains(k)) continue;
      // Keys are written as given and only values are form-encoded. std::map keeps the keys
      // sorted, so the fields go out in alphabetical order.
      body += (body.empty() ? "" : "&") + k + "=" + formEncode(v);
    }
    return body;
  }
  // Changes made after the set-up's two events.
  std::string laterChanges() {
    // Unlike newChanges, each row also names the assassin the change belongs to.
    return sql("SELECT class, assassin, pluginName, field, value FROM " + t("_statechanges") +
               " WHERE event > 2 ORDER BY scid");
  }
};

TEST_F(EditAssassinTest, ChoiceFormListsAssassinsByRealName) {
  // Options are listed in assassin id order, and each gives the player's real name and the
  // assassin number.
  const CgiAnswer a = as(root, "edit-assassin");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page, page("edit-assassin",
                         "<p>\n"
                         "   Select the Assassin to edit.\n"
                         "</p>\n"
                         "<form action='umpire.cgi?edit-assassin' method='post'>\n"
                         "<table>\n"
                         "   <tr>\n"
                         "      <td>Assassin:</td>\n"
                         "      <td><select name='assassin'>\n"
                         "   <option value='" +
                             ref("Assassin", 1) +
                             "'>Alice Arden (associated assassin #1)</option>\n"
                             "   <option value='" +
                             ref("Assassin", 2) +
                             "'>Bob Brand (associated assassin #2)</option>\n"
                             "</select>\n"
                             "</td>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td colspan='2' style='text-align:center;'>\n"
                             "         <input type='submit' name='submit' value='Edit' />\n"
                             "      </td>\n"
                             "   </tr>\n"
                             "</table>\n"
                             "</form>\n"));
}

TEST_F(EditAssassinTest, EditFormKeepsStoredDetailsAndShowsEveryPluginValue) {
  // The id after the comma opens the edit form of assassin 1 directly.
  const CgiAnswer a = as(root, "edit-assassin,1");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(xmlProblems(a.page), "");
  // A stored college or water status from no list is offered, chosen, first.
  EXPECT_NE(a.page.find("      <td>College:</td>\n"
                        "      <td><select name='college'>\n"
                        "   <option selected='selected'>Old Hall</option>\n"
                        "   <option>Abbotsmere</option>\n"),
            std::string::npos)
      << a.page;
  // The stored empty water status becomes a chosen empty option in front of the list.
  EXPECT_NE(a.page.find("      <td><select name='water'>\n"
                        "   <option selected='selected'></option>\n"
                        "   <option>No Water</option>\n"),
            std::string::npos);
  // The LF stored in the address is shown inside the textarea as a plain line break.
  EXPECT_NE(a.page.find("      <td>Address:</td>\n"
                        "      <td><textarea name='address' cols='30' rows='4'>Flat 2\nHigh "
                        "St</textarea></td>\n"),
            std::string::npos);
  // The ghost values are still shown and editable, listed here before tuttifrutti. A record value
  // such as link becomes a select of assassins with the stored one chosen.
  EXPECT_NE(a.page.find("      <td>Active: </td>\n"
                        "      <td><input type='checkbox' name='active' checked='checked' /></td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>Alive: </td>\n"
                        "      <td><input type='checkbox' name='alive' checked='checked' /></td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>Plugin</td>\n"
                        "      <td><b>ghost</b></td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>rank</td>\n"
                        "      <td><input type=\"text\" name=\"ghost_rank\" value=\"3\"  /></td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>Plugin</td>\n"
                        "      <td><b>tuttifrutti</b></td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>link</td>\n"
                        "      <td><select name='tuttifrutti_link'>\n"
                        "   <option value='" +
                        ref("Assassin", 1) +
                        "'>Alice Arden (associated assassin #1)</option>\n"
                        "   <option value='" +
                        ref("Assassin", 2) +
                        "' selected='selected'>Bob Brand (associated assassin #2)</option>\n"
                        "</select>\n"
                        "</td>\n"
                        "   </tr>\n"
                        "   <tr>\n"
                        "      <td>note</td>\n"
                        "      <td><input type=\"text\" name=\"tuttifrutti_note\" value=\"x\"  "
                        "/></td>\n"),
            std::string::npos)
      << a.page;
  // The manual-add picker offers "vanilla" and the configured "Tuttifrutti", but not "ghost".
  EXPECT_NE(a.page.find("<p>\n"
                        "   Manually add a plugin value to an assassin:\n"
                        "</p>\n"
                        "<form action='umpire.cgi?edit-assassin' method='post'>\n"
                        "<table>\n"
                        "   <tr>\n"
                        "      <td>Plugin:</td>\n"
                        "      <td><select name='plugin'>\n"
                        "   <option>vanilla</option>\n"
                        "   <option>Tuttifrutti</option>\n"
                        "</select>\n"),
            std::string::npos)
      << a.page;
  // Each pseudonym links to its own edit page, and the list ends with a link to add one for this
  // assassin.
  EXPECT_NE(a.page.find("<h4>Pseudonyms</h4>\n"
                        "<ul>\n"
                        " <li>Nightjar [\n"
                        "<a href=\"umpire.cgi?edit-pseudonym,1\">Edit</a>\n"
                        "]</li>\n"
                        " <li>\n"
                        "<a href=\"umpire.cgi?add-pseudonym,1\">Add Pseudonym</a>\n"
                        " </li>\n"
                        "</ul>\n"),
            std::string::npos)
      << a.page;
}

TEST_F(EditAssassinTest, FormPostedBackUnchangedWritesNoChange) {
  // Symptom mended: an update that changed nothing moved a stored college to the
  // list's first entry, wrote trimmed texts as changes and re-filed record values.
  const std::string before = everything();
  // The second body leaves out the link select and adds trailing blanks to the notes; neither may
  // count as a change.
  for (const std::string& body :
       {alicePosted(), alicePosted({{"tuttifrutti_link", ""}, {"notes", "Quiet  "}})}) {
    const CgiAnswer a = as(root, "edit-assassin", body);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.page, page("edit-assassin", "<p>\n   Assassin updated.\n</p>\n"));
    // The Refresh returns to the same assassin's edit page.
    EXPECT_EQ(header(a, "Refresh"), "2; URL=umpire.cgi?edit-assassin,1");
  }
  // Bob's college is posted without the trailing blank it has in the row, and the page still
  // stores nothing.
  const CgiAnswer bob =
      as(root, "edit-assassin",
         "name=Bob+Brand&email=bob%40example.org&college=All+Hallows&address=&water=Full+Water&"
         "notes=&active=on&alive=on&update=true&assassin=" +
             formEncode(ref("Assassin", 2)));
  ASSERT_EQ(bob.status, 0) << bob.err;
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(laterChanges(), "");
  // No event is stored when nothing changed.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM " + t("_events")), "2\n");
}

TEST_F(EditAssassinTest, UpdateWritesWhatChangedAndLeavesAPluginNotLoadedAlone) {
  // Symptom mended: values of the targets plugin, configured as "Tuttifrutti",
  // could not be changed, and values of a plugin not loaded failed the update.
  const CgiAnswer a = as(root, "edit-assassin",
                         alicePosted({{"alive", ""},
                                      {"name", "Alice Arden-Smith"},
                                      {"tuttifrutti_note", "y"},
                                      {"tuttifrutti_link", ref("Assassin", 1)},
                                      {"ghost_rank", "4"}}));
  ASSERT_EQ(a.status, 0) << a.err;
  // The ghost value is reported as skipped, and the rest of the update still goes through.
  EXPECT_EQ(a.page, page("edit-assassin",
                         "<p>\n"
                         "   The plugin ghost is not loaded in this game: its values were not "
                         "changed.\n"
                         "</p>\n"
                         "<p>\n   Assassin updated.\n</p>\n"));
  // Unticking alive files a Death whose killed-by is assassin 1 itself. It is followed by the two
  // tuttifrutti changes, filed under the lower-case name.
  EXPECT_EQ(laterChanges(), "oxmere.Death\t1\tvanilla\tkilled-by\t" + ref("Assassin", 1) +
                                "\n"
                                "oxmere.PluginStateChange\t1\ttuttifrutti\tlink\t" +
                                ref("Assassin", 1) +
                                "\n"
                                "oxmere.PluginStateChange\t1\ttuttifrutti\tnote\ty\n");
  // The update's changes go on a new event 3, which is active and not visible.
  EXPECT_EQ(sql("SELECT active, visible, headline IS NULL OR headline = '' FROM " + t("_events") +
                " WHERE eid = 3"),
            "1\t0\t1\n");
  // The name change reaches the player row, while the college, address and empty water status stay
  // as stored.
  EXPECT_EQ(playerRow(2),
            "Alice Arden-Smith\talice@example.org\tOld Hall\tFlat 2\\nHigh "
            "St\t\tQuiet\n");
}

TEST_F(EditAssassinTest, UpdateWithAValueTooLongChangesNothing) {
  const std::string before = everything();
  const CgiAnswer a =
      as(root, "edit-assassin",
         alicePosted({{"name", "Alice B"}, {"tuttifrutti_note", std::string(51, 'v')}}));
  ASSERT_EQ(a.status, 0) << a.err;
  // The plugin's field name is quoted with &quot; in the message.
  EXPECT_EQ(a.page,
            page("edit-assassin",
                 "<p>\n   Value &quot;note&quot; of plugin tuttifrutti is too long: 51 characters, "
                 "at most 50.\n</p>\n"
                 "<p>\n   Nothing was changed. Please go back and try again.\n</p>\n"));
  EXPECT_EQ(header(a, "Refresh"), "");
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(laterChanges(), "");
}

TEST_F(EditAssassinTest, ManualValueIsFiledUnderThePluginsOwnName) {
  // The plugin is picked by its configured spelling "Tuttifrutti".
  const CgiAnswer a = as(root, "edit-assassin",
                         "plugin=Tuttifrutti&variable=seed&value=42&setproperty=true&assassin=" +
                             formEncode(ref("Assassin", 2)) + "&submit=Manual+Add");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.page, page("edit-assassin", "<p>\n   Property Added. \n</p>\n"));
  // This Refresh writes the comma as %2C, unlike the other edit-assassin Refresh values here.
  EXPECT_EQ(header(a, "Refresh"), "2; URL=umpire.cgi?edit-assassin%2C2");
  // The value is filed on assassin 2 under "tuttifrutti", the name the plugin stores its values
  // under.
  EXPECT_EQ(laterChanges(), "oxmere.PluginStateChange\t2\ttuttifrutti\tseed\t42\n");

  const std::string before = everything();
  // A plugin not loaded in this game is an error page with status 1, and nothing is stored.
  const CgiAnswer unknown = as(root, "edit-assassin",
                               "plugin=ghost&variable=rank&value=1&setproperty=true&assassin=" +
                                   formEncode(ref("Assassin", 2)));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.page.find("There is no plugin named &quot;ghost&quot; in this game"),
            std::string::npos)
      << unknown.page;
  EXPECT_EQ(everything(), before);
}

TEST_F(EditAssassinTest, AnAddressTypedInMustBeAnAddress) {
  // Symptom: add-player accepted "quin example.org", an address no mail reaches.
  const std::string before = everything();
  // Each case pairs an address with the reason the refusal must give.
  struct Case {
    std::string address, why;
  };
  for (const Case& c : std::vector<Case>{
           {"quin example.org", "it holds a blank."},
           {"quin@example.org\r\nBcc: all@example.org", "it holds a line break."},
           {"quin.example.org", "it has no &quot;@&quot;."},
           {"quin\u200B@example.org", "it holds U+200B, a character that does not show."},
           // Symptom: these were taken, and the mail transfer agent refuses them.
           {"fay@-bad-.org", "a part of its host name begins or ends with a hyphen."},
           {"zo\u00eb@ex\u00e4mple.org",
            "its host name holds &quot;\u00e4&quot;: a host name is written with the letters a "
            "to z, digits, hyphens and dots (other letters in its xn-- form)."}}) {
    // The refusal's wording is shared by all three commands, followed by the same "Nothing was
    // changed" paragraph.
    const std::string refusal = " is not an e-mail address: " + c.why +
                                "\n</p>\n<p>\n   Nothing was changed. Please go back and try "
                                "again.\n</p>\n";
    // Each address goes through add-player, add-player-with-assassin and edit-assassin. The edit
    // also changes the notes, so the refusal is not due to an empty update.
    for (const char* command : {"add-player", "add-player-with-assassin", "edit-assassin"}) {
      SCOPED_TRACE(c.address + " in " + command);
      const CgiAnswer a =
          std::string(command) == "edit-assassin"
              ? as(root, command, alicePosted({{"email", c.address}, {"notes", "Loud"}}))
              : as(root, command,
                   "name=Quin&email=" + formEncode(c.address) + "&college=Larkspur&submit=Add");
      ASSERT_EQ(a.status, 0) << a.err;
      // The message starts by quoting the address as typed.
      EXPECT_NE(a.page.find("<p>\n   Email &quot;"), std::string::npos) << a.page;
      EXPECT_NE(a.page.find(refusal), std::string::npos) << a.page;
      EXPECT_EQ(header(a, "Refresh"), "");
    }
  }
  // None of the eighteen attempts stored a player, a detail or a change.
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(laterChanges(), "");

  // An address stored before the check is kept when the form posts it back as it was.
  sql("UPDATE " + t("_players") + " SET email = 'alice at home' WHERE pid = 2");
  const CgiAnswer kept =
      as(root, "edit-assassin", alicePosted({{"email", "alice at home"}, {"notes", "Loud"}}));
  // Posting it back unchanged passes, and the notes change is stored beside it.
  EXPECT_EQ(kept.page, page("edit-assassin", "<p>\n   Assassin updated.\n</p>\n"));
  EXPECT_EQ(playerRow(2), "Alice Arden\talice at home\tOld Hall\tFlat 2\\nHigh St\t\tLoud\n");
}

TEST_F(EditAssassinTest, AnAddressOrPseudonymAlreadyTakenIsRefusedNamingWhoHasIt) {
  // Symptom: add-player stored "BOB@example.org" beside "bob@example.org", and Back
  // then Add stored one player twice: the rows shared a log-in, a password and each
  // other's assassins. Back then Add on add-pseudonym gave an assassin two alike.
  ASSERT_NE(as(alice, "add-pseudonym",
               "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Osprey&submit=Add")
                .page.find("Pseudonym Added."),
            std::string::npos);
  // Later changes are part of the snapshot, so a refused pseudonym edit that filed a change would
  // be caught.
  const std::string before = everything() + laterChanges();
  // The address differs from Bob's only in case, and the refusal names both spellings.
  const std::string taken =
      "Email &quot;BOB@example.org&quot; is already the address of player #3, Bob Brand (as "
      "&quot;bob@example.org&quot;); two players cannot share an address.";
  const std::string nightjar =
      "Alice Arden (associated assassin #1) already has the pseudonym &quot;Nightjar&quot; "
      "(pseudonym #1).";
  const std::string newPlayer = "name=Bo&email=BOB%40example.org&college=Larkspur&submit=Add";
  const std::string addNightjar =
      "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Nightjar&submit=Add";
  // Tries to rename pseudonym 3 "Osprey" to "Nightjar", which the same assassin already has.
  const std::string renameOsprey =
      "pass=3&value=Nightjar&pseudonym=" + formEncode(ref("Pseudonym", 3));
  struct Case {
    std::string what, cookie, command, body, line;
  } cases[] = {
      {"add-player", root, "add-player", newPlayer, taken},
      {"add-player-with-assassin", root, "add-player-with-assassin", newPlayer, taken},
      {"edit-assassin", root, "edit-assassin", alicePosted({{"email", "BOB@example.org"}}), taken},
      {"add-pseudonym, umpire", root, "add-pseudonym", addNightjar, nightjar},
      {"add-pseudonym, player", alice, "add-pseudonym", addNightjar, nightjar},
      {"edit-pseudonym, umpire", root, "edit-pseudonym", renameOsprey, nightjar},
      {"edit-pseudonym, player", alice, "edit-pseudonym", renameOsprey, nightjar},
  };
  // Each case is run as both the umpire and Alice where a player may use the command, and the
  // refusal must be the same for both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiAnswer a = as(c.cookie, c.command, c.body);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.page.find("<p>\n   " + c.line +
                          "\n</p>\n<p>\n   Nothing was changed. Please go back and try again."
                          "\n</p>\n"),
              std::string::npos)
        << a.page;
    EXPECT_EQ(header(a, "Refresh"), "");
    EXPECT_EQ(everything() + laterChanges(), before);
  }

  // Another assassin's pseudonym text goes through, and so does no address at all,
  // for any number of players. Two players who shared an address before the check
  // may change everything but that address.
  EXPECT_NE(as(alice, "add-pseudonym",
               "assassin=" + formEncode(ref("Assassin", 1)) + "&pseudonym=Kestrel&submit=Add")
                .page.find("Pseudonym Added."),
            std::string::npos);
  // Two players with an empty address are both stored, as pids 4 and 5.
  for (const char* name : {"Sam", "Tam"})
    EXPECT_NE(as(root, "add-player",
                 "name=" + std::string(name) + "&email=&college=Larkspur&submit=Add")
                  .page.find("New player added successfully."),
              std::string::npos);
  // Bob is given Alice's address in another case, the way rows stored before the check can hold
  // it.
  sql("UPDATE " + t("_players") + " SET email = 'ALICE@example.org' WHERE pid = 3");
  // Alice's post keeps her address and changes only the notes, so it passes even though Bob now
  // shares that address.
  EXPECT_EQ(as(root, "edit-assassin", alicePosted({{"notes", "Loud"}})).page,
            page("edit-assassin", "<p>\n   Assassin updated.\n</p>\n"));
  // Bob's email stays as set by the SQL above, with a capital ALICE.
  EXPECT_EQ(sql("SELECT pid, name, email, notes FROM " + t("_players") + " ORDER BY pid"),
            "1\tThe Umpire\tumpire@example.org\tNULL\n"
            "2\tAlice Arden\talice@example.org\tLoud\n"
            "3\tBob Brand\tALICE@example.org\tNULL\n"
            "4\tSam\t\t\n"
            "5\tTam\t\t\n");
  // The two Kestrels are pseudonyms 2 and 4, on different assassins.
  EXPECT_EQ(sql("SELECT GROUP_CONCAT(pseudonym ORDER BY psid) FROM " + t("_pseudonyms")),
            "Nightjar,Kestrel,Osprey,Kestrel\n");
}

TEST_F(WebRecordsTest, AddPseudonymFormThenTheGainOnACarrierEvent) {
  // The id after the comma picks assassin 2, so the form shows it as text and carries it in a
  // hidden field.
  const CgiAnswer form = as(root, "add-pseudonym,2");
  ASSERT_EQ(form.status, 0) << form.err;
  EXPECT_EQ(form.page,
            page("add-pseudonym",
                 "<h3>Add Pseudonym</h3>\n"
                 "<p>\n"
                 "  Select Assassin and new pseudonym:\n"
                 "</p>\n"
                 "<form action='umpire.cgi?add-pseudonym' method='post'>\n"
                 "<table>\n"
                 "   <tr>\n"
                 "      <td>Assassin:</td>\n"
                 "      <td>Bob Brand (associated assassin #2)</td>\n"
                 "   </tr>\n"
                 "   <tr>\n"
                 "      <td>New Pseudonym:</td>\n"
                 "      <td><input type=\"text\" name=\"pseudonym\" value=\"\"  /></td>\n"
                 "   </tr>\n"
                 "   <tr>\n"
                 "      <td colspan='2' style='text-align:center;'>\n"
                 "         <input type=\"hidden\" name=\"assassin\" value=\"" +
                     ref("Assassin", 2) +
                     "\" />\n"
                     "         <input type='submit' name='submit' value='Add' />\n"
                     "      </td>\n"
                     "   </tr>\n"
                     "</table>\n"
                     "</form>\n"));

  const std::string before = everything();
  // A blank pseudonym is refused, with no Refresh and nothing stored.
  const CgiAnswer blank =
      as(root, "add-pseudonym",
         "assassin=" + formEncode(ref("Assassin", 2)) + "&pseudonym=&submit=Add");
  EXPECT_EQ(blank.page, page("add-pseudonym",
                             "<h3>Add Pseudonym</h3>\n<p>\nError! Blank Pseudonym. Please go "
                             "back and try again.\n</p>\n"));
  EXPECT_EQ(header(blank, "Refresh"), "");
  EXPECT_EQ(everything(), before);

  const CgiAnswer added =
      as(root, "add-pseudonym",
         "assassin=" + formEncode(ref("Assassin", 2)) + "&pseudonym=Osprey&submit=Add");
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.page,
            page("add-pseudonym", "<h3>Add Pseudonym</h3>\n<p>\nPseudonym Added.\n</p>\n"));
  // After the gain, the page moves on to the assassin's edit page.
  EXPECT_EQ(header(added, "Refresh"), "2; URL=umpire.cgi?edit-assassin,2");
  // The gain is filed on a new event 2 and is the only change on it.
  EXPECT_EQ(newChanges(),
            "oxmere.PseudonymGain\tvanilla\tpseudonym-gain\t" + ref("Pseudonym", 3) + "\n");
  EXPECT_EQ(sql("SELECT pseudonym FROM " + t("_pseudonyms") + " WHERE psid = 3"), "Osprey\n");
}

TEST_F(WebRecordsTest, EditPseudonymKeepsAnAmpersandThroughTheForm) {
  // Stores a text with an ampersand, which the pages must escape.
  sql("UPDATE " + t("_pseudonyms") + " SET pseudonym = 'Kestrel & Co' WHERE psid = 2");
  const CgiAnswer choice = as(root, "edit-pseudonym");
  EXPECT_NE(choice.page.find("<h3>Edit a Pseudonym</h3>\n"
                             "<p>\n"
                             "  Select Pseudonym to edit:\n"
                             "</p>\n"),
            std::string::npos);
  // In the picker the option text shows the ampersand as &amp;.
  EXPECT_NE(choice.page.find("   <option value='" + ref("Pseudonym", 2) +
                             "'>Kestrel &amp; Co</option>\n"),
            std::string::npos)
      << choice.page;

  // pass=2 asks for the edit form of the picked pseudonym.
  const CgiAnswer form =
      as(root, "edit-pseudonym", "pass=2&pseudonym=" + formEncode(ref("Pseudonym", 2)));
  // The page is compared after maskShown, so the hidden "shown" field appears as "#".
  EXPECT_EQ(maskShown(form.page), page("edit-pseudonym",
                            "<h3>Edit Pseudonym</h3>\n"
                            "<form action='umpire.cgi?edit-pseudonym' method='post'>\n"
                            "<table>\n"
                            "   <tr>\n"
                            "      <td>Pseudonym:</td>\n"
                            "      <td><input type=\"text\" name=\"value\" value=\"Kestrel &amp; "
                            "Co\"  /></td>\n"
                            "   </tr>\n"
                            "   <tr>\n"
                            "      <td colspan='2' style='text-align:center;'>\n"
                            "         <input type=\"hidden\" name=\"pass\" value=\"3\" />\n"
                            "         <input type=\"hidden\" name=\"pseudonym\" value=\"" +
                                ref("Pseudonym", 2) +
                                "\" />\n"
                                "         <input type=\"hidden\" name=\"shown\" value=\"#\" />\n"
                                "         <input type='submit' name='submit' value='Edit' />\n"
                                "      </td>\n"
                                "   </tr>\n"
                                "</table>\n"
                                "</form>\n"));

  // Posts the text as a browser would after decoding the field, encoded once.
  const CgiAnswer done = as(root, "edit-pseudonym",
                            "pass=3&pseudonym=" + formEncode(ref("Pseudonym", 2)) +
                                "&value=" + formEncode("Kestrel & Co") + "&submit=Edit");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.page,
            page("edit-pseudonym", "<h3>Edit Pseudonym</h3>\n<p>\n  Pseudonym Updated\n</p>\n"));
  EXPECT_EQ(header(done, "Refresh"), "2; URL=umpire.cgi");
  // The text is stored unchanged, with one ampersand.
  EXPECT_EQ(sql("SELECT pseudonym FROM " + t("_pseudonyms") + " WHERE psid = 2"), "Kestrel & Co\n");
}

TEST_F(WebRecordsTest, ReferenceToARecordThatDoesNotExistIsAnErrorPage) {
  // Symptom mended: a pseudonym or assassin reference naming no row answered with
  // a success line and wrote nothing, or wrote a gain for nobody.
  const struct {
    const char* what;
    std::string query, body, message;
  } cases[] = {
      {"edit-pseudonym stores", "edit-pseudonym",
       "pass=3&value=Ghost&pseudonym=" + formEncode(ref("Pseudonym", 99)),
       "There is no pseudonym numbered 99"},
      {"edit-pseudonym shows", "edit-pseudonym,99", "", "There is no pseudonym numbered 99"},
      {"add-pseudonym stores", "add-pseudonym",
       "pseudonym=Ghost&submit=Add&assassin=" + formEncode(ref("Assassin", 99)),
       "There is no assassin numbered 99"},
      {"add-pseudonym shows", "add-pseudonym,99", "", "There is no assassin numbered 99"},
      {"edit-assassin updates", "edit-assassin",
       "update=true&alive=on&assassin=" + formEncode(ref("Assassin", 99)),
       "There is no assassin numbered 99"},
  };
  // One snapshot covers all the cases, so none of them may write anything.
  const std::string before = everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiAnswer a = as(root, c.query, c.body);
    // Each case ends in an error page with status 1.
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.page.find(c.message), std::string::npos) << a.page;
    // Neither "Added" nor "Updated" may appear on the error page.
    EXPECT_EQ(a.page.find("Added"), std::string::npos);
    EXPECT_EQ(a.page.find("Updated"), std::string::npos);
  }
  EXPECT_EQ(everything(), before);
}

TEST_F(WebRecordsTest, PlayersChangeOnlyTheirOwnAssassinsPseudonyms) {
  // Symptom mended: any logged-in player could add pseudonyms to anyone's assassin
  // and rename anyone's pseudonym.
  const std::string refused = "That record is not yours";
  // Assassin 1 and pseudonym 1 are Alice's own; assassin 2 and pseudonym 2 are Bob's.
  const std::string own = formEncode(ref("Assassin", 1)), other = formEncode(ref("Assassin", 2));
  const std::string ownP = formEncode(ref("Pseudonym", 1)),
                    otherP = formEncode(ref("Pseudonym", 2));
  const struct {
    const char* what;
    bool asRoot;
    std::string query, body;
    // allowed says whether the refusal text must be absent; writes says whether the snapshot must
    // change.
    bool allowed, writes;
  } cases[] = {
      {"player, add form, own", false, "add-pseudonym,1", "", true, false},
      {"player, add form, other's", false, "add-pseudonym,2", "", false, false},
      {"player, add, own", false, "add-pseudonym", "pseudonym=Wren&submit=Add&assassin=" + own,
       true, true},
      {"player, add, other's", false, "add-pseudonym",
       "pseudonym=Wren&submit=Add&assassin=" + other, false, false},
      {"player, edit form, own", false, "edit-pseudonym,1", "", true, false},
      {"player, edit form, other's", false, "edit-pseudonym,2", "", false, false},
      {"player, edit form by pick, other's", false, "edit-pseudonym", "pass=2&pseudonym=" + otherP,
       false, false},
      {"player, edit, own", false, "edit-pseudonym", "pass=3&value=Owl&pseudonym=" + ownP, true,
       true},
      {"player, edit, other's", false, "edit-pseudonym", "pass=3&value=Owl&pseudonym=" + otherP,
       false, false},
      {"root, add, other's", true, "add-pseudonym", "pseudonym=Rook&submit=Add&assassin=" + other,
       true, true},
      {"root, edit, other's", true, "edit-pseudonym", "pass=3&value=Raven&pseudonym=" + otherP, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is compared with a snapshot taken just before it.
    const std::string before = everything();
    const CgiAnswer a = as(c.asRoot ? root : alice, c.query, c.body);
    // A refused request still answers with status 0, and the refusal is part of the page.
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_EQ(a.page.find(refused) == std::string::npos, c.allowed) << a.page;
    EXPECT_EQ(everything() != before, c.writes);
    if (!c.allowed) {
      // A refusal sets no Refresh.
      EXPECT_EQ(header(a, "Refresh"), "");
    }
  }

  // The pickers offer a player only their own.
  const CgiAnswer assassinPicker = as(alice, "add-pseudonym");
  EXPECT_NE(assassinPicker.page.find("Alice Arden (associated assassin #1)"), std::string::npos);
  EXPECT_EQ(assassinPicker.page.find("Bob Brand"), std::string::npos);
  const CgiAnswer pseudonymPicker = as(alice, "edit-pseudonym");
  // Alice's pseudonym picker shows Owl and Wren from the cases above, but not Rook, which root
  // added to Bob's assassin.
  EXPECT_NE(pseudonymPicker.page.find(">Owl</option>"), std::string::npos) << pseudonymPicker.page;
  EXPECT_NE(pseudonymPicker.page.find(">Wren</option>"), std::string::npos);
  EXPECT_EQ(pseudonymPicker.page.find("Rook"), std::string::npos);
}

}  // namespace
}  // namespace oxmere
