// The game set-up page of the real umpire.cgi in a folder without config.xml: the
// code page and its code file, "Invalid Auth Code", the stages' hidden fields, and
// "Done": the exact config.xml, the tables and the umpire's row, and its refusals.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "store/DatabaseBackend.h"
#include "support/PageSetFaults.h"
#include "web/FormFields.h"
#include "web/UmpireTest.h"
#include "web/umpirecgi.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

// Test fixture for the set-up page: each test gets its own empty game folder, table prefix and
// code file, and posts requests to the umpire through run(). Most tests call newCode() first,
// because every showing of the set-up page writes a fresh code and only the latest one is taken.
// Tests then compare pages and files, or repost a page's form through donePosted().
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No test database means the whole test is skipped; GTEST_SKIP inside SetUp stops the test
    // body from running, so later members may assume db holds a value.
    db = testsupport::testDatabase();
    if (!db) GTEST_SKIP() << "*** NO TEST DATABASE: SKIPPING ***";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The prefix joins the process id with the test's declared source position, so two runs at
    // once, or two tests in one run, never share tables or a temp folder. The same string names
    // both the folder and the database tables.
    prefix = "s" + std::to_string(getpid()) + "_" + std::to_string(info->line());
    dir = testsupport::makeTempDir(prefix);
    // The code file sits inside the game folder. Pages quote this exact path in their messages,
    // and leftovers() skips it by its file name.
    codeFile = dir + "/private-code.txt";
  }

  // Every request carries the code file, style folder and (if set) defaults file through the
  // environment, and runs in the game folder. styleDir is read at call time, so a test may change
  // it between calls.
  CgiAnswer run(const std::string& query, const std::string& body = "") {
    CgiRequest request{query, body};
    request.env["VANTREL_SETUP_CODE_FILE"] = codeFile;
    request.env["VANTREL_STYLE_DIR"] = styleDir;
    // Only tests that write a defaults file set this variable; in the other tests the set-up page
    // offers no server database.
    if (!defaultsFile.empty()) request.env["VANTREL_SETUP_DEFAULTS_FILE"] = defaultsFile;
    return runUmpire(dir, request, true);
  }
  // A fresh code, read the way the umpire would.
  std::string newCode() {
    // An empty query on a folder without config.xml shows the set-up page, which replaces the code
    // in the file. The first line is then read without its newline. Because each showing renews
    // the code, call this just before the request that posts it.
    run("");
    std::ifstream in(codeFile);
    std::string code;
    std::getline(in, code);
    return code;
  }
  // The first form's settings for this game, as posted.
  std::map<std::string, std::string> settings() {
    // The keys come out of a std::map in alphabetical order, so body() always posts them in that
    // order. The database settings come from the test database, so a Done with these values can
    // connect.
    return {{"game_prefix", prefix},
            {"dbtype", "mysql"},
            {"dbhost", db->host},
            {"dbport", std::to_string(db->port)},
            {"dbname", db->database},
            {"dbuser", db->user},
            {"dbpass", db->password},
            {"from-address", "umpire@example.org"},
            {"email-subject", "The Ketterby"},
            {"game-start-date", "25-01-2004 05:00:00"},
            {"default-headline", "[P1] killed [P2] ([L2])"},
            {"path-to-pages", "pages/"},
            {"cgiurl", "/ketterby/umpire.cgi"},
            {"news-page-name", "news"},
            {"updates-page-name", "hups"},
            {"headlines-page-name", "head"},
            {"xml-files", "xml"},
            {"umpire-name", "Ursula Umpire"},
            {"umpire-college", "Corvine"},
            {"umpire-address", "1 High Street"},
            {"root-address", "umpire@example.org"},
            {"root-pw", "sekrit"}};
  }
  static std::string body(const std::map<std::string, std::string>& values,
                          const std::string& extra = "") {
    std::string text;
    // Values are form-encoded but keys are not, and `extra` is appended as is, so it must begin
    // with "&" and already be encoded. Example: {{"b","2"},{"a","1"}} with extra "&c=3" gives
    // "a=1&b=2&c=3".
    for (const auto& [k, v] : values) text += (text.empty() ? "" : "&") + k + "=" + formEncode(v);
    return text + extra;
  }
  static std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, because the failed stream yields no
    // characters. Comparisons against expected contents then fail instead of throwing.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Files in the folder other than the code file and the support library.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    // Only the folder's top level is listed. An empty result means set-up wrote nothing beside the
    // code file and the support library.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      // The names are fixed strings, so renaming the code file in SetUp would make it show up as a
      // leftover.
      if (name != "private-code.txt" && name != "CGI.so") names.push_back(name);
    }
    return names;
  }

  // What a browser posts when Done is pressed on `page`: its one form's hidden,
  // text and password fields and text areas as they stand.
  static FormFields donePosted(const std::string& page) {
    // The submit entries FormFields read are dropped so that only one submit=Done is posted, the
    // way a browser sends just the button pressed.
    FormFields form(page);
    form.remove("submit");
    // These patterns match only single-quoted attributes with exactly this spacing. A password
    // field or text area written any other way would be left out of the post without any error.
    static const std::regex password("<input type='password' name='([^']*)' value='([^']*)' />");
    static const std::regex area("<textarea name='([^']*)'[^>]*>([^<]*)</textarea>");
    // Names and values are unescaped because the page HTML-escapes them; otherwise "&lt;and/&gt;"
    // would be posted back literally.
    for (const std::regex* kind : {&password, &area})
      for (std::sregex_iterator m(page.begin(), page.end(), *kind), end; m != end; ++m)
        form.fields.emplace_back(unescape((*m)[1]), unescape((*m)[2]));
    // Done is added last, after all the read fields.
    form.fields.emplace_back("submit", "Done");
    return form;
  }
  static std::string unescape(std::string text) {
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes one
    // past the replacement, so "&amp;amp;" becomes "&amp;" and not "&".
    for (const auto& [entity, c] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
      for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
        text.replace(at, std::string(entity).size(), c);
    return text;
  }

  // Empty only when SetUp skipped the test.
  std::optional<testsupport::DbParams> db;
  // defaultsFile stays empty unless a test writes a defaults file; run() checks it.
  std::string prefix, dir, codeFile, defaultsFile;
  // The shipped style folder, copied into new games. DoneRefusesBadSettingsBeforeWritingAnything
  // points it elsewhere for one case and resets it on every iteration.
  std::string styleDir = std::string(VANTREL_SOURCE_DIR) + "/demo/style";
};

// With no config.xml, any command (here add-event) gets the set-up page, and that page writes a
// new code.
TEST_F(SetupTest, CodePageWritesAFreshCodeAndAnOldCodeIsRefused) {
  // Symptom mended: the set-up code came from a clock-seeded generator, so it could be guessed.
  const CgiAnswer a = run("add-event");
  ASSERT_EQ(a.status, 0) << a.err;
  // The page names the full path of the code file so the umpire knows where to read the code.
  EXPECT_TRUE(a.page.starts_with(pageHead("New Game Setup") +
                                 "<p>\n"
                                 "   This is the setup system for the Ketterby Vantrel System.\n"
                                 "   You will have to enter the authentication code from " +
                                 codeFile +
                                 " to create the game.\n"
                                 "</p>\n"
                                 "<form action='umpire.cgi?setupgame' method='post'>\n"))
      << a.page;
  // With no defaults file, the port offered is MySQL's usual 3306.
  EXPECT_NE(a.page.find("<td>Database Port</td>\n      <td><input type=\"text\" name=\"dbport\" "
                        "value=\"3306\"  /></td>"),
            std::string::npos);
  // xmlProblems returns an empty string when the page parses as well-formed markup.
  EXPECT_EQ(xmlProblems(a.page), "");
  const std::string first = readFile(codeFile);
  // The code is 40 lowercase hex digits followed by one newline, the form toHexStr gives for 20
  // bytes.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{40}\n"))) << first;
  struct stat st;
  ASSERT_EQ(stat(codeFile.c_str(), &st), 0);
  // Only the owner may read or write the code file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second showing of the page replaces the first code; first still holds its trailing newline,
  // hence the appended "\n".
  const std::string second = newCode();
  EXPECT_NE(second + "\n", first);
  // substr(0, 40) drops the newline so the old code is posted exactly as typed, and it is still
  // refused.
  const CgiAnswer old = run("setupgame", "authcode=" + first.substr(0, 40));
  EXPECT_EQ(old.page, pageHead("Invalid Auth Code") +
                          "<p>\n"
                          "   You have not entered the correct authentication code from " +
                          codeFile +
                          ". You must copy this in exactly to authenticate as the Umpire.\n"
                          "</p>\n" +
                          pageFoot("<a href=\"umpire.cgi\">Go Back to Function List</a>\n", ""));
  // A refused code does not renew the file: the latest code stays valid for another try.
  EXPECT_EQ(readFile(codeFile), second + "\n");
}

// toHexStr writes each byte's low nibble before its high one: 0x12 gives "21", 0xab gives "ba",
// and the 18 zero bytes give 36 zeros, 40 digits in all.
TEST(SetupCode, HexDigitsComeLowNibbleFirst) {
  umpirecgi request;
  std::vector<uint8_t> bytes(20, 0);
  bytes[0] = 0x12;
  bytes[1] = 0xab;
  EXPECT_EQ(request.toHexStr(bytes), "21ba" + std::string(36, '0'));
}

// Pressing an adder button turns the new entry into hidden fields, so later stages post it again
// without the browser keeping any state.
TEST_F(SetupTest, StagesCarryTheirChoicesForwardAsHiddenFields) {
  const std::string code = newCode();
  // The filter "<and/>" checks that markup in a value comes back escaped inside the hidden field.
  const CgiAnswer colour = run(
      "setupgame",
      body(settings()) + "&authcode=" + code +
          "&submit=Add+Colour+Type&newcol=red&newcolcount=3&newcolfilter=" + formEncode("<and/>"));
  ASSERT_EQ(colour.status, 0) << colour.err;
  for (const std::string& field : std::vector<std::string>{
           "<input type=\"hidden\" name=\"cols\" value=\"red\" />",
           "<input type=\"hidden\" name=\"col.red.count\" value=\"3\" />",
           "<input type=\"hidden\" name=\"col.red.filter\" value=\"&lt;and/&gt;\" />",
           "<input type=\"hidden\" name=\"authcode\" value=\"" + code + "\" />",
           "<td><b>Colour Type Added</b></td>\n      <td>red</td>"})
    EXPECT_NE(colour.page.find(field), std::string::npos) << field << "\n" << colour.page;
  // Once added, the colour no longer fills the entry box, so posting the page again would not add
  // it twice.
  EXPECT_EQ(colour.page.find("name=\"newcol\" value=\"red\""), std::string::npos);

  EXPECT_EQ(xmlProblems(colour.page), "");
  // The second, empty newplugins is posted the way a multiple select with an empty entry may be,
  // and the page must still hold only well-formed markup.
  const CgiAnswer plugin = run(
      "setupgame", body(settings()) + "&authcode=" + code +
                       "&submit=Add+Plugin&newplugins=" + "oxmere.chocolate.Chocolate&newplugins=");
  ASSERT_EQ(plugin.status, 0) << plugin.err;
  // An added plugin gets a name field whose default is the last part of its class name
  // ("Chocolate") and its own settings with defaults, such as extension 7. The select still offers
  // the class.
  for (const std::string& field : std::vector<std::string>{
           "<input type=\"hidden\" name=\"plugins\" value=\"oxmere.chocolate.Chocolate\" />",
           "<td>Plugin Name:</td>\n      <td><input type=\"text\" "
           "name=\"oxmere.chocolate.Chocolate.name\" value=\"Chocolate\"  /></td>",
           "<td>Default competence extension</td>\n      <td><input type=\"text\" "
           "name=\"oxmere.chocolate.Chocolate.default-extension\" value=\"7\"  /></td>",
           "<select name='newplugins' multiple='multiple' size='6'>\n"
           "   <option>oxmere.chocolate.Chocolate</option>\n"})
    EXPECT_NE(plugin.page.find(field), std::string::npos) << field << "\n" << plugin.page;
  EXPECT_EQ(xmlProblems(plugin.page), "");
}

// A full Done: config.xml is written exactly, the tables and umpire row are made, and the umpire
// can then log in.
TEST_F(SetupTest, DoneWritesTheConfigurationTablesAndUmpireThenTheUmpireLogsIn) {
  // Symptom mended: apostrophes and entity-like text in settings broke or changed config.xml.
  const std::string code = newCode();
  std::map<std::string, std::string> values = settings();
  // The ampersand, apostrophe and angle brackets check escaping in config.xml; reading the file
  // back must give the same text.
  values["default-headline"] = "Tom & Jerry's <b>";
  // The news dates are posted later date first. In config.xml the earlier date, 1-1-2004, becomes
  // news-date-1 although it was posted second.
  const std::string extra =
      "&authcode=" + code +
      "&plugins=oxmere.chocolate.Chocolate&oxmere.chocolate.Chocolate.name=choc"
      "&oxmere.chocolate.Chocolate.deadline-at=Due" +
      "&oxmere.chocolate.Chocolate.incompetent=Bad&oxmere.chocolate.Chocolate.default-extension=7"
      "&oxmere.chocolate.Chocolate.warning=2&cols=red&col.red.count=3&col.red.filter=" +
      formEncode("<filter plugin='vanilla' property='alive' condition='true' />") +
      "&templates=players.xml&template.players.xml.output=players" +
      "&newsdates=" + formEncode("1-2-2004 0:00:00") +
      "&newsdates=" + formEncode("1-1-2004 0:00:00") + "&submit=Done";
  const CgiAnswer a = run("setupgame", body(values, extra));
  ASSERT_EQ(a.status, 0) << a.err << a.page;
  EXPECT_NE(a.page.find("<p>\n   The game has been created. Please log in \n"
                        "<a href=\"umpire.cgi\">here</a>\n   .\n</p>\n"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(xmlProblems(a.page), "");
  // The colour filter is copied into colourfilter as markup, not escaped, while the default
  // headline is escaped. The xsl-file and admin-xsl-file entries are written though no field
  // posted them.
  EXPECT_EQ(readFile(dir + "/config.xml"),
            "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
            "<!DOCTYPE game SYSTEM \"xml/config.dtd\">\n"
            "<!-- You Just Lost The ... -->\n"
            "<game>\n"
            "   <plugin name=\"vanilla\" class=\"oxmere.Vanilla\">\n"
            "      <property name=\"game_prefix\">" +
                prefix +
                "</property>\n"
                "      <property name=\"dbtype\">mysql</property>\n"
                "      <property name=\"dbhost\">" +
                db->host +
                "</property>\n"
                "      <property name=\"dbport\">" +
                std::to_string(db->port) +
                "</property>\n"
                "      <property name=\"dbname\">" +
                db->database +
                "</property>\n"
                "      <property name=\"dbuser\">" +
                db->user +
                "</property>\n"
                "      <property name=\"dbpass\">" +
                db->password +
                "</property>\n"
                "      <property name=\"from-address\">umpire@example.org</property>\n"
                "      <property name=\"game-start-date\">25-01-2004 05:00:00</property>\n"
                "      <property name=\"default-headline\">Tom &amp; Jerry&#39;s &lt;b&gt;"
                "</property>\n"
                "      <property name=\"path-to-pages\">pages/</property>\n"
                "      <property name=\"news-page-name\">news</property>\n"
                "      <property name=\"updates-page-name\">hups</property>\n"
                "      <property name=\"headlines-page-name\">head</property>\n"
                "      <property name=\"xsl-file\">xml/webpage.xsl</property>\n"
                "      <property name=\"admin-xsl-file\">xml/adminpage.xsl</property>\n"
                "      <property name=\"root-address\">umpire@example.org</property>\n"
                "      <property name=\"email-subject\">The Ketterby</property>\n"
                "      <property name=\"cgiurl\">/ketterby/umpire.cgi</property>\n"
                "      <property name='colourcount-red'>3</property>\n"
                "      <colourfilter name='red'>\n"
                "<filter plugin='vanilla' property='alive' condition='true' />\n"
                "      </colourfilter>\n"
                "      <property name='template-1'>players.xml</property>\n"
                "      <property name='template-page-name-1'>players</property>\n"
                "      <property name='news-date-2'>1-2-2004 0:00:00</property>\n"
                "      <property name='news-date-1'>1-1-2004 0:00:00</property>\n"
                "   </plugin>\n"
                "   <plugin name='choc' class='oxmere.chocolate.Chocolate'>\n"
                "      <property name='deadline-at'>Due</property>\n"
                "      <property name='incompetent'>Bad</property>\n"
                "      <property name='default-extension'>7</property>\n"
                "      <property name='warning'>2</property>\n"
                "   </plugin>\n"
                "</game>\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/config.xml").c_str(), &st), 0);
  // config.xml is readable and writable by owner and group and closed to others.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // Set-up makes only config.xml and the pages and xml folders; sorting makes the comparison
  // independent of the order of the directory listing.
  std::vector<std::string> made = leftovers();
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"config.xml", "pages", "xml"}));

  // Loading the written file through Config returns the headline unescaped, so the escaping
  // round-trips.
  Config::init(dir + "/config.xml");
  EXPECT_EQ(Config::getConfig("vanilla", "default-headline"), "Tom & Jerry's <b>");
  const std::string table = prefix + "_players";
  // The players table is named prefix + "_players" and holds the umpire's row with the password as
  // typed; the query runs in a separate process.
  EXPECT_EQ(testsupport::sqlOutsideProcess("SELECT name, college, email, address, password FROM " +
                                           table),
            "Ursula Umpire\tCorvine\tumpire@example.org\t1 High Street\tsekrit\n");
  // The new game takes the set-up password, and Generate Pages, a command root sees, appears on
  // the list.
  const CgiAnswer login =
      runUmpire(dir, {"", "authuser=umpire%40example.org&authpw=sekrit&authlogin=true"}, true);
  EXPECT_NE(login.page.find("<a href=\"umpire.cgi?generate-pages\">Generate Pages</a>"),
            std::string::npos)
      << login.page;
}

// Done copies the shipped page.xsl to both webpage.xsl and page.xsl, makes and marks the pages
// folder, and Generate Pages then publishes under the web path.
TEST_F(SetupTest, AGameSetUpOnTheWebPublishesItsPagesWhereTheServerServesThem) {
  // Symptom mended: Done named style sheets that were never there and made no pages
  // folder, so the new game's Generate Pages failed, and its link was a file path.
  const std::string shipped = readFile(styleDir + "/page.xsl");
  // A style sheet of the umpire's own already in place is kept.
  const std::string own = readFile(styleDir + "/admin.xsl") + "<!-- the umpire's own -->\n";
  // An adminpage.xsl placed before Done must survive; the appended comment makes it differ from
  // the shipped one, so overwriting would show.
  std::filesystem::create_directory(dir + "/xml");
  std::ofstream(dir + "/xml/adminpage.xsl") << own;
  const std::string code = newCode();
  const CgiAnswer done = run("setupgame", body(settings(), "&authcode=" + code + "&submit=Done"));
  // The umpire's own adminpage.xsl is left untouched while the missing style sheets are filled in.
  ASSERT_NE(done.page.find("The game has been created."), std::string::npos) << done.page;
  EXPECT_EQ(readFile(dir + "/xml/webpage.xsl"), shipped);
  EXPECT_EQ(readFile(dir + "/xml/page.xsl"), shipped);
  EXPECT_EQ(readFile(dir + "/xml/adminpage.xsl"), own);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/pages"));
  // Marked as this game's, so no other game can take it.
  EXPECT_EQ(readFile(dir + "/pages/.vantrel-game"), dir + "\n");

  const CgiAnswer login =
      runUmpire(dir, {"", "authuser=umpire%40example.org&authpw=sekrit&authlogin=true"}, true);
  std::string cookie;
  // Each Set-Cookie value is cut at its first ";", dropping path and flags, and the pairs are
  // joined the way a browser's Cookie header joins them.
  for (const std::string& c : login.cookies())
    cookie += (cookie.empty() ? "" : "; ") + c.substr(0, c.find(';'));
  // Generate Pages asks for confirmation, so confirm=true is posted to make it run.
  const CgiAnswer pages = runUmpire(dir, {"generate-pages", "confirm=true", cookie}, true);
  ASSERT_EQ(pages.status, 0) << pages.err << pages.page;
  // The link is a web path: the folder of cgiurl, /ketterby/, followed by path-to-pages, not the
  // folder on disk.
  EXPECT_NE(pages.page.find("   The pages are available <a href='/ketterby/pages/news00.html'>"
                            "here</a>.\n"),
            std::string::npos)
      << pages.page;
  // The file names follow the settings news, hups and head; news00 is the first news page.
  for (const char* page : {"news00.html", "hups.html", "head.html", "hups-admin.html"}) {
    SCOPED_TRACE(page);
    EXPECT_NE(readFile(dir + "/pages/" + page).find("<html"), std::string::npos);
  }
}

// Every refusal must leave the folder with nothing but the code file and create no players table,
// whichever check fails.
TEST_F(SetupTest, DoneRefusesBadSettingsBeforeWritingAnything) {
  // Symptom mended: a failed Done left a config.xml behind and the set-up page never came back.
  // A game already in the database under this prefix.
  testsupport::sqlOutsideProcess("CREATE TABLE " + prefix +
                                 "_taken_players (pid INT, email TEXT); INSERT INTO " + prefix +
                                 "_taken_players VALUES (1, 'x')");
  struct Case {
    const char* what;
    // An empty styles value means the shipped style folder; a non-empty one points run() at
    // another folder for that case.
    std::string key, value, extra, message, styles = "";
  } cases[] = {
      // Symptom mended: a plugin name longer than loading allows gave a config.xml
      // that never loaded, and the set-up page could not come back.
      {"a plugin name longer than loading allows", "game_prefix", prefix,
       "&plugins=oxmere.watermelon.Watermelon&oxmere.watermelon.Watermelon.name=" +
           std::string(21, 'w'),
       "Plugin name &quot;" + std::string(21, 'w') +
           "&quot; is too long: 21 characters, at most 20."},
      {"the shipped style sheets missing", "game_prefix", prefix, "",
       "The style sheets that come with the program are missing: cannot read " + dir +
           "/no-styles/page.xsl.",
       dir + "/no-styles"},
      {"a news date that is no time", "game_prefix", prefix, "&newsdates=31-2-2004+0%3A00%3A00",
       "The news page date 31-2-2004 0:00:00 is not a time"},
      {"a plugin class that does not exist", "game_prefix", prefix, "&plugins=oxmere.Nope",
       "There is no plugin class oxmere.Nope."},
      {"a DTD path outside the folder", "xml-files", "/etc", "",
       "The location of XML files must be a relative folder name"},
      {"a DTD path going up", "xml-files", "../xml", "",
       "The location of XML files must be a relative folder name"},
      {"a prefix that is no table name", "game_prefix", "x; DROP", "", "Invalid game_prefix"},
      {"a database that does not answer", "dbport", "1", "", "The database cannot be used"},
      {"a prefix whose tables hold a game", "game_prefix", prefix + "_taken", "",
       "The database already holds a game with the prefix " + prefix + "_taken"},
      {"a colour filter that is not markup", "game_prefix", prefix,
       "&cols=red&col.red.filter=%3Cand%3E", "The settings do not make a readable configuration"},
      // Symptom: an address no mail could reach was taken where it was typed in.
      {"an umpire's address with a blank", "root-address", "quin example.org", "",
       "Umpire&#39;s Email Address &quot;quin example.org&quot; is not an e-mail address: it "
       "holds a blank."},
      {"a sender without an at sign", "from-address", "umpire.example.org", "",
       "Send Emails From &quot;umpire.example.org&quot; is not an e-mail address: it has no "
       "&quot;@&quot;."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> values = settings();
    // Only one setting differs from the valid ones per case, so each message can be matched to its
    // cause.
    values[c.key] = c.value;
    // Reset on every case so the missing-styles folder of one case does not reach the next.
    styleDir = c.styles.empty() ? std::string(VANTREL_SOURCE_DIR) + "/demo/style" : c.styles;
    // newCode() is evaluated before run(), so each case posts the code that is current.
    const CgiAnswer a =
        run("setupgame", body(values, "&authcode=" + newCode() + c.extra + "&submit=Done"));
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_NE(a.page.find(c.message), std::string::npos) << a.page;
    // Every refusal ends with the same sentence that nothing has been set up.
    EXPECT_NE(a.page.find("Nothing has been set up"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
  }
  // After all cases, no players table exists under the plain prefix.
  EXPECT_EQ(testsupport::sqlOutsideProcess("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                           "table_schema = DATABASE() AND table_name = '" +
                                           prefix + "_players'"),
            "0\n");
}

// A failed Done shows the full form again with every posted value, spaces included, so the user
// corrects it there instead of going Back.
TEST_F(SetupTest, AFailedDoneShowsEveryValuePostedAgainAndKeepsTheirBlanks) {
  // Symptom: after a failed Done (a wrong database password) the user went Back
  // through three resubmission prompts and lost the plugins and dates added; and
  // the page trimmed values, so the deadline text "Due: " was stored as "Due:".
  const std::string code = newCode();
  std::map<std::string, std::string> values = settings();
  values["dbpass"] = "not the password";
  // The leading and trailing blanks must come back on the page and later reach config.xml
  // unchanged.
  values["default-headline"] = " [P1] got [P2] ";
  const std::string extra =
      "&authcode=" + code +
      "&plugins=oxmere.chocolate.Chocolate&oxmere.chocolate.Chocolate.name=choc"
      "&oxmere.chocolate.Chocolate.deadline-at=" +
      formEncode("Due: ") +
      "&oxmere.chocolate.Chocolate.incompetent=Bad&oxmere.chocolate.Chocolate.default-extension=7"
      "&oxmere.chocolate.Chocolate.warning=2&cols=red&col.red.count=3&col.red.filter=" +
      formEncode("<filter plugin='vanilla' property='alive' condition='true' />") +
      "&templates=players.xml&template.players.xml.output=players" +
      "&newsdates=" + formEncode("1-2-2004 0:00:00") +
      "&newsdates=" + formEncode("31-2-2004 0:00:00") + "&submit=Done";
  CgiAnswer a = run("setupgame", body(values, extra));
  ASSERT_EQ(a.status, 0) << a.err;
  // Both the date and the password are wrong, and the date is reported first.
  EXPECT_NE(a.page.find("<p>\n   The news page date 31-2-2004 0:00:00 is not a time such as "
                        "25-1-2004 5:00:00.\n   Nothing has been set up; correct it below and "
                        "press Done again.\n</p>\n<form action='umpire.cgi?setupgame'"),
            std::string::npos)
      << a.page;
  EXPECT_EQ(xmlProblems(a.page), "");
  // Every value posted in the first place, including the wrong password, comes back in the form.
  FormFields posted = donePosted(a.page);
  for (const auto& [name, value] : values) EXPECT_EQ(posted.get(name), value) << name;
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"authcode", code},
           {"plugins", "oxmere.chocolate.Chocolate"},
           {"oxmere.chocolate.Chocolate.name", "choc"},
           {"oxmere.chocolate.Chocolate.deadline-at", "Due: "},
           {"cols", "red"},
           {"col.red.count", "3"},
           {"col.red.filter", "<filter plugin='vanilla' property='alive' condition='true' />"},
           {"templates", "players.xml"},
           {"template.players.xml.output", "players"},
           {"newsdates", "1-2-2004 0:00:00"}})
    EXPECT_EQ(posted.get(name), value) << name;
  EXPECT_TRUE(leftovers().empty());

  // The bad date emptied: the next reason is the password, shown the same way.
  for (auto& [name, value] : posted.fields)
    if (name == "newsdates" && value.starts_with("31-")) value.clear();
  a = run("setupgame", posted.body());
  ASSERT_EQ(a.status, 0) << a.err;
  // With the date fixed, the same page now gives the database refusal, and still nothing is
  // written.
  EXPECT_NE(a.page.find("   The database cannot be used: "), std::string::npos) << a.page;
  EXPECT_TRUE(leftovers().empty());
  posted = donePosted(a.page);
  // With the right password the third Done, posted from the refusal page, creates the game.
  posted.set("dbpass", db->password);
  a = run("setupgame", posted.body());
  ASSERT_NE(a.page.find("The game has been created."), std::string::npos) << a.page;
  const std::string config = readFile(dir + "/config.xml");
  for (const char* line : {"<property name=\"default-headline\"> [P1] got [P2] </property>\n",
                           "<property name='deadline-at'>Due: </property>\n",
                           "<property name='news-date-1'>1-2-2004 0:00:00</property>\n",
                           "<property name='template-page-name-1'>players</property>\n",
                           "<property name='colourcount-red'>3</property>\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
  // Only one news date reached the file: the emptied entry is not counted.
  EXPECT_EQ(config.find("news-date-2"), std::string::npos) << config;
}

// A defaults file offers the server's own database on the set-up page without putting its
// password, or its root-pw entry, into the page.
TEST_F(SetupTest, TheServersDatabaseIsOfferedWithoutShowingItsPassword) {
  // Symptom: a second game's set-up page offered database settings that matched
  // no database of the server, so every one had to be looked up and typed.
  defaultsFile = testsupport::makeTempDir("defaults") + "/setup-defaults";
  std::ofstream(defaultsFile) << "dbhost=" << db->host << "\ndbport=" << db->port
                              << "\ndbname=" << db->database << "\ndbuser=" << db->user
                              << "\ndbpass=" << db->password << "\nroot-pw=never\n";
  const CgiAnswer page = run("");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.page.find("   The database settings offered are this server's own database; "
                           "leave the database password empty to use its password.\n"),
            std::string::npos)
      << page.page;
  // The offered settings are read from the page's form fields, the way a browser would post them.
  const FormFields offered(page.page);
  EXPECT_EQ(offered.get("dbhost"), db->host);
  EXPECT_EQ(offered.get("dbport"), std::to_string(db->port));
  EXPECT_EQ(offered.get("dbname"), db->database);
  EXPECT_EQ(offered.get("dbuser"), db->user);
  // Neither the server's database password nor the root-pw from the defaults file appears anywhere
  // in the page.
  EXPECT_EQ(page.page.find(db->password), std::string::npos);
  EXPECT_EQ(page.page.find("never"), std::string::npos);

  // An empty password means the server's, but only for the server's database as
  // offered: the same server named otherwise gets no password.
  std::map<std::string, std::string> values = settings();
  values["dbpass"] = "";
  // The same port written with a leading zero (3306 as "03306") does not match the offered
  // settings, so an empty password stays empty.
  values["dbport"] = "0" + std::to_string(db->port);
  CgiAnswer done = run("setupgame", body(values, "&authcode=" + newCode() + "&submit=Done"));
  EXPECT_NE(done.page.find("   The database cannot be used: Access denied"), std::string::npos)
      << done.page;
  // The database's own refusal shows that the attempt used no password.
  EXPECT_NE(done.page.find("(using password: NO)"), std::string::npos) << done.page;
  EXPECT_EQ(done.page.find(db->password), std::string::npos);
  // With the port exactly as offered, the empty password is replaced by the server's in
  // config.xml.
  values["dbport"] = std::to_string(db->port);
  done = run("setupgame", body(values, "&authcode=" + newCode() + "&submit=Done"));
  ASSERT_NE(done.page.find("The game has been created."), std::string::npos) << done.page;
  EXPECT_NE(readFile(dir + "/config.xml")
                .find("<property name=\"dbpass\">" + db->password + "</property>"),
            std::string::npos);
}

// The server's database password is checked for on every stage page, from the first setup through
// each adder to a refused Done, and the final config.xml must still get it.
TEST_F(SetupTest, NoStageOfTheSetUpHoldsTheServersDatabasePassword) {
  // Symptom: step 2 of the set-up page carried the private database's own password
  // in a hidden field (<input type=hidden name=dbpass value=...>), sent to the
  // browser, though the page said that password was never shown.
  defaultsFile = testsupport::makeTempDir("defaults") + "/setup-defaults";
  std::ofstream(defaultsFile) << "dbhost=" << db->host << "\ndbport=" << db->port
                              << "\ndbname=" << db->database << "\ndbuser=" << db->user
                              << "\ndbpass=" << db->password << "\n";
  std::map<std::string, std::string> values = settings();
  // A password the user typed travels on through the stages as before.
  values["dbpass"] = "typed by the umpire";
  // A password typed by the umpire is not the server's, so the next page carries it on as a field.
  CgiAnswer page = run("setupgame", body(values, "&authcode=" + newCode() + "&submit=Setup"));
  EXPECT_EQ(donePosted(page.page).get("dbpass"), "typed by the umpire");

  values["dbpass"] = "";
  // Each stage posted from the page before it, as a browser posts it, with what its
  // adder was given; a refused Done (a bad date) among them.
  const std::vector<std::pair<std::string, std::string>> stages = {
      {"Add Plugin", "&newplugins=oxmere.chocolate.Chocolate"},
      {"Add Colour Type", "&newcol=red&newcolcount=3&newcolfilter=" +
                              formEncode("<filter plugin='vanilla' property='alive' "
                                         "condition='true' />")},
      {"Add Template", "&newtemplatefile=players.xml&newtemplatename=players"},
      {"Add News Page", "&newnewsdate=" + formEncode("1-2-2004 0:00:00")},
      {"Done", "&newsdates=31-2-2004"}};
  page = run("setupgame", body(values, "&authcode=" + newCode() + "&submit=Setup"));
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.page.find(db->password), std::string::npos) << page.page;
  for (const auto& [submit, adder] : stages) {
    SCOPED_TRACE(submit);
    // Each stage starts from the previous page's form, minus the adder boxes and submit, so no
    // adder value is posted twice.
    FormFields posted = donePosted(page.page);
    for (const char* field : {"submit", "newplugins", "newcol", "newcolcount", "newcolfilter",
                              "newtemplatefile", "newtemplatename", "newnewsdate"})
      posted.remove(field);
    page = run("setupgame", posted.body() + adder + "&submit=" + formEncode(submit));
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.page.find(db->password), std::string::npos) << page.page;
    // No stage, including the refused Done, may create the game.
    EXPECT_EQ(page.page.find("The game has been created."), std::string::npos) << page.page;
  }
  EXPECT_NE(page.page.find("   The news page date 31-2-2004 is not a time"), std::string::npos)
      << page.page;

  // The page's own Done, the bad date taken out, writes a configuration with the
  // server's password, and the game works: the umpire logs in.
  FormFields done = donePosted(page.page);
  // Emptying the bad date lets the next Done pass that check.
  for (auto& [name, value] : done.fields)
    if (name == "newsdates" && value.starts_with("31-")) value.clear();
  // The form still holds an empty dbpass, so the server's password must come from the defaults
  // file, not from the page.
  EXPECT_EQ(done.get("dbpass"), "");
  page = run("setupgame", done.body());
  ASSERT_NE(page.page.find("The game has been created."), std::string::npos) << page.page;
  EXPECT_EQ(page.page.find(db->password), std::string::npos) << page.page;
  const std::string config = readFile(dir + "/config.xml");
  EXPECT_NE(config.find("<property name=\"dbpass\">" + db->password + "</property>"),
            std::string::npos)
      << config;
  // The plugin keeps its default name Chocolate because no stage posted a different one.
  for (const char* line : {"<plugin name='Chocolate' class='oxmere.chocolate.Chocolate'>",
                           "<property name='template-page-name-1'>players</property>",
                           "<property name='news-date-1'>1-2-2004 0:00:00</property>"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
  const CgiAnswer login =
      runUmpire(dir, {"", "authuser=umpire%40example.org&authpw=sekrit&authlogin=true"}, true);
  EXPECT_NE(login.page.find("<a href=\"umpire.cgi?generate-pages\">Generate Pages</a>"),
            std::string::npos)
      << login.page;
}

// Adding two plugins shows their class names and descriptions; after Done their commands appear on
// the umpire's command list.
TEST_F(SetupTest, StatisticsAndPasswordPluginsAreOfferedAndMakeTheirCommandsAvailable) {
  const std::string code = newCode();
  const CgiAnswer added =
      run("setupgame", body(settings(), "&authcode=" + code +
                                            "&newplugins=oxmere.peach.Peach&newplugins=oxmere."
                                            "stracciatella.Stracciatella&submit=Add+Plugin"));
  ASSERT_EQ(added.status, 0) << added.err;
  for (const char* piece :
       {"<td><b>oxmere.peach.Peach</b></td>", "<td><b>CGI password management.</b></td>",
        "<td><b>oxmere.stracciatella.Stracciatella</b></td>",
        "<td><b>Stats building module (kills, conkers, position)</b></td>",
        "name=\"oxmere.peach.Peach.name\" value=\"Peach\"",
        "name=\"oxmere.stracciatella.Stracciatella.name\" value=\"Stracciatella\""})
    EXPECT_NE(added.page.find(piece), std::string::npos) << piece << "\n" << added.page;

  // Here the plugins are posted without their settings fields, only their names; Done must still
  // succeed.
  const CgiAnswer done =
      run("setupgame",
          body(settings(), "&authcode=" + code +
                               "&plugins=oxmere.peach.Peach&oxmere.peach.Peach.name=pw"
                               "&plugins=oxmere.stracciatella.Stracciatella"
                               "&oxmere.stracciatella.Stracciatella.name=stats&submit=Done"));
  ASSERT_EQ(done.status, 0) << done.err << done.page;
  const CgiAnswer login =
      runUmpire(dir, {"", "authuser=umpire%40example.org&authpw=sekrit&authlogin=true"}, true);
  // change-password, set-password and issue-passwords appear with one plugin and update-stats with
  // the other, all on the umpire's list.
  for (const char* key : {"change-password", "set-password", "issue-passwords", "update-stats"})
    EXPECT_NE(login.page.find(std::string("<a href=\"umpire.cgi?") + key + "\">"),
              std::string::npos)
        << key << "\n"
        << login.page;
}

// The subject offered on the set-up page must match the one in the demo game's configuration
// template.
TEST_F(SetupTest, TheDemoGameMailsUnderTheNameTheSetUpPageProposes) {
  // Symptom: the demo game's mail subject read "Assassins' Guild Game", a name this
  // game does not have; the set-up page proposes "The Ketterby".
  const CgiAnswer a = run("");
  ASSERT_EQ(a.status, 0) << a.err;
  std::smatch proposed;
  // The regex reads the value of the email-subject field; a page without it fails the assertion.
  ASSERT_TRUE(std::regex_search(a.page, proposed,
                                std::regex("name=\"email-subject\" value=\"([^\"]*)\"")))
      << a.page;
  EXPECT_EQ(proposed[1].str(), "The Ketterby");
  EXPECT_NE(readFile(std::string(VANTREL_SOURCE_DIR) + "/demo/config.xml.in")
                .find("<property name=\"email-subject\">The Ketterby</property>"),
            std::string::npos);
}

// Three pages folders are refused: one holding another game's pages, one inside another game's
// folder, and one holding unmarked files.
TEST_F(SetupTest, DoneRefusesAPagesFolderThatIsNotTheNewGamesOwn) {
  // Symptom: a second game on the host, set up with the demo's pages folder as its
  // own, published its news over the demo's.
  const std::string demo = testsupport::makeTempDir(prefix + "_demo");
  namespace fs = std::filesystem;
  fs::create_directories(demo + "/pages");
  fs::create_directories(demo + "/spare");
  std::ofstream(demo + "/config.xml") << "<game/>\n";
  std::ofstream(demo + "/pages/news00.html") << "the demo's news";
  // The mark names the demo's folder, so the pages there belong to that game and not to the new
  // one.
  std::ofstream(demo + "/pages/.vantrel-game") << demo << "\n";
  // A folder of pages published before folders were marked, outside any game.
  const std::string older = testsupport::makeTempDir(prefix + "_older");
  // A folder with files but no mark file; the message tells the umpire how to claim it by writing
  // this game's folder into .vantrel-game.
  std::ofstream(older + "/news00.html") << "older news";
  const std::string own = " A game publishes only into a folder of its own: ";
  const std::string another =
      "name a new or empty folder for this game&#39;s pages (path-to-pages)";
  const struct {
    std::string folder, message;
  } cases[] = {
      {demo + "/pages/", "The pages folder " + demo + "/pages holds the pages of the game in " +
                             demo + "." + own + another + "."},
      {demo + "/spare/", "The pages folder " + demo + "/spare lies in the folder of the game in " +
                             demo + "." + own + "name a new or empty folder outside it for this "
                             "game&#39;s pages (path-to-pages)."},
      {older + "/", "The pages folder " + older + " holds files but no mark of this game." + own +
                        another + ", or, if the files there are this game&#39;s own pages, write "
                        "the line " + dir + " into " + older + "/.vantrel-game."},
  };
  // Snapshots taken before the cases, so a Done that wrote into either folder would show as a
  // difference.
  const testsupport::FolderSnapshot demoBefore = testsupport::snapshotOf(demo);
  const testsupport::FolderSnapshot olderBefore = testsupport::snapshotOf(older);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::map<std::string, std::string> values = settings();
    values["path-to-pages"] = c.folder;
    // Each case posts a fresh code and changes only path-to-pages.
    const CgiAnswer a =
        run("setupgame", body(values, "&authcode=" + newCode() + "&submit=Done"));
    ASSERT_EQ(a.status, 0) << a.err << a.page;
    EXPECT_NE(a.page.find("<p>\n   " + c.message + "\n   Nothing has been set up"),
              std::string::npos)
        << a.page;
    // The game folder gets nothing either: no config.xml and no pages or xml folders.
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(testsupport::snapshotOf(demo), demoBefore);
  EXPECT_EQ(testsupport::snapshotOf(older), olderBefore);
  // These folders lie outside the game folder, so the test removes them itself.
  fs::remove_all(demo);
  fs::remove_all(older);
}

}  // namespace
}  // namespace oxmere
