// The game set-up page, shown while "config.xml" is missing: the code page, the
// stages that collect plugins, colours, templates and news dates in hidden fields,
// and "Done", which checks everything, makes the tables and the umpire's player
// row from a configuration written beside the final name, and only then puts
// "config.xml" in place, so a refused or failed "Done" can simply be repeated.
#include "web/umpirecgi.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "base/EmailAddress.h"
#include "base/PagesFolder.h"
#include "base/SecureRandom.h"
#include "base/Tools.h"
#include "base/WriteAll.h"
#include "cgi/DisplayField.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/MultipleDropDown.h"
#include "cgi/Password.h"
#include "cgi/SubmitButton.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/Exception.h"
#include "exceptions/IOException.h"
#include "exceptions/PluginInstantiationException.h"
#include "exceptions/TimeParseException.h"
#include "forms/HTMLForm.h"
#include "records/Player.h"
#include "rules/PluginRegistry.h"
#include "store/ColumnWidths.h"
#include "store/DatabaseBackend.h"
#include "store/RecordCache.h"
#include "web/RequestValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const std::string umpirecgi::authentication_file = "/societies/ketterby/private/authenticate.txt";
const char* const umpirecgi::kAuthenticationFileVariable = "VANTREL_SETUP_CODE_FILE";

namespace {

constexpr size_t kCodeBytes = 20;
const char* const kSetupTitle = "New Game Setup";
const char* const kSetupForm = "umpire.cgi?setupgame";
const char* const kConfigFile = "config.xml";
// Where the style sheets shipped with the program are: a deployment setting of the
// server, else the folder "style" beside the program.
const char* const kStyleDirVariable = "VANTREL_STYLE_DIR";
const char* const kDefaultStyleDir = "style";
// Each style sheet the configuration names, with the shipped one it is made from.
// The admin sheet imports "page.xsl" from its own folder, so that one goes along.
const std::pair<const char*, const char*> kStyleSheets[] = {
    {"webpage.xsl", "page.xsl"}, {"adminpage.xsl", "admin.xsl"}, {"page.xsl", "page.xsl"}};

// The first form's settings, in the order it shows them, with their built-in
// defaults. The two passwords are password fields.
struct Setting {
  const char* name;
  const char* label;
  const char* def;
  bool password = false;
};
constexpr Setting kSettings[] = {
    {"game_prefix", "Game Prefix (e.g. 2004lent)", ""},
    {"dbtype", "Database Type", "mysql"},
    {"dbhost", "Database Host", "localhost"},
    {"dbport", "Database Port", "3306"},
    {"dbname", "Database Name", "assassins"},
    {"dbuser", "Database User", "assassins"},
    {"dbpass", "Database Password", "", true},
    {"from-address", "Send Emails From", "ketterby-umpire@societies.dunmere.ac.uk"},
    {"email-subject", "Default Email Subject", "The Ketterby"},
    {"game-start-date", "Game Start (25-01-2004 05:00:00)", ""},
    {"default-headline", "Default Headline", "[P1] killed [P2] ([L2])"},
    {"path-to-pages", "Location of News Pages", "pages/"},
    {"cgiurl", "URL of CGI Script", "/ketterby/umpire.cgi"},
    {"news-page-name", "News Page Stem", "news"},
    {"updates-page-name", "Updates Page Stem", "hups"},
    {"headlines-page-name", "Headlines Page Stem", "head"},
    {"xml-files", "Location of XML files", "xml"},
    {"umpire-name", "Umpire's Name", ""},
    {"umpire-college", "Umpire's College", ""},
    {"umpire-address", "Umpire's Address", ""},
    {"root-address", "Umpire's Email Address", ""},
    {"root-pw", "Umpire's Password", "", true},
};
// The variables a stage's own adders post; they are never carried on.
const std::vector<std::string> kStageFields = {"newplugins",   "newcol",          "newcolcount",
                                               "newcolfilter", "newtemplatefile", "newtemplatename",
                                               "newnewsdate"};

// Settings of the server the game is set up on (scripts/newgame.sh writes them for
// the private database), offered as the first form's defaults: a deployment
// setting of the server naming a file of "name=value" lines, outside the served
// files. Its database password is never shown: an empty one posted with the
// same database is taken to mean it, once the set-up code was right.
const char* const kServerDefaultsVariable = "VANTREL_SETUP_DEFAULTS_FILE";
const char* const kDatabaseSettings[] = {"dbhost", "dbport", "dbname", "dbuser"};

std::map<std::string, std::string> serverDefaults() {
  std::map<std::string, std::string> found;
  const char* path = std::getenv(kServerDefaultsVariable);
  if (!path || !*path) return found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    // The umpire's own password is the umpire's to choose.
    if (name == "root-pw") continue;
    for (const Setting& setting : kSettings)
      if (name == setting.name) found[name] = line.substr(eq + 1);
  }
  return found;
}

// Every value of a variable, in order; none when it is missing.
std::vector<std::string> values(const cgi::Variables& map, const std::string& name) {
  auto it = map.find(name);
  if (it == map.end()) return {};
  if (const auto* text = std::get_if<std::string>(&it->second)) return {*text};
  return std::get<std::vector<std::string>>(it->second);
}

std::string value(const cgi::Variables& map, const std::string& name) {
  return umpirecgi::firstValue(map, name).value_or("");
}

// A plain relative path: names of letters, digits, ".", "_" and "-" between
// single slashes, none of them "." or "..".
bool isPlainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    start = end + 1;
  }
  return true;
}

// A failed check of "Done": nothing has been written.
struct SetupRefused {
  std::string message;
};

std::string styleDir() {
  const char* dir = std::getenv(kStyleDirVariable);
  return dir && *dir ? dir : kDefaultStyleDir;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw IOException("Cannot read " + path);
  return text;
}

// The shipped style sheets by the name they get in the game, read before anything
// is written: without them the game could never publish its pages.
std::vector<std::pair<std::string, std::string>> shippedStyleSheets() {
  const std::string dir = styleDir();
  std::vector<std::pair<std::string, std::string>> sheets;
  for (const auto& [name, shipped] : kStyleSheets) {
    const std::string path = dir + "/" + shipped;
    std::ifstream in(path, std::ios::binary);
    if (!in)
      throw SetupRefused{"The style sheets that come with the program are missing: cannot read " +
                         path + "."};
    sheets.emplace_back(name, readWhole(path));
  }
  return sheets;
}

// The configuration text, after every check that needs no database.
std::string configText(const cgi::Variables& post) {
  auto e = [](const std::string& text) { return cgi::escapeHTML(text); };
  auto v = [&](const std::string& name) { return e(value(post, name)); };
  const std::string xmlFiles = value(post, "xml-files");
  if (!isPlainRelativePath(xmlFiles))
    throw SetupRefused{"The location of XML files must be a relative folder name such as xml."};
  std::vector<const PluginClass*> plugins;
  for (const std::string& name : values(post, "plugins")) {
    const PluginClass* pluginClass = PluginRegistry::find(name);
    if (!pluginClass) throw SetupRefused{"There is no plugin class " + name + "."};
    // Loading refuses a name too long for the state changes filed under it, and a
    // configuration that cannot load never lets the set-up page come back.
    if (auto refused = widths::refusal("Plugin name \"" + value(post, name + ".name") + "\"",
                                       value(post, name + ".name"), widths::kPluginName))
      throw SetupRefused{*refused};
    plugins.push_back(pluginClass);
  }
  for (const auto& [key, label] : {std::pair{"root-address", "Umpire's Email Address"},
                                   std::pair{"from-address", "Send Emails From"}}) {
    if (auto refused = email::refusal(label, value(post, key))) throw SetupRefused{*refused};
  }
  std::vector<int64_t> newsDates;
  for (const std::string& date : values(post, "newsdates")) {
    // A date emptied on the page after a failed "Done" is one taken out.
    if (date.empty()) continue;
    try {
      newsDates.push_back(Tools::unFormatTime(date));
    } catch (const TimeParseException&) {
      throw SetupRefused{"The news page date " + date +
                         " is not a time such as 25-1-2004 5:00:00."};
    }
  }
  std::sort(newsDates.begin(), newsDates.end());

  std::string text;
  auto line = [&text](const std::string& content) { text += content + "\n"; };
  auto property = [&](const std::string& key) {
    line("      <property name=\"" + key + "\">" + v(key) + "</property>");
  };
  line("<?xml version=\"1.0\" standalone=\"no\" ?>");
  line("<!DOCTYPE game SYSTEM \"" + xmlFiles + "/config.dtd\">");
  line("<!-- You Just Lost The ... -->");
  line("<game>");
  line("   <plugin name=\"vanilla\" class=\"oxmere.Vanilla\">");
  for (const char* key : {"game_prefix", "dbtype", "dbhost", "dbport", "dbname", "dbuser", "dbpass",
                          "from-address", "game-start-date", "default-headline", "path-to-pages",
                          "news-page-name", "updates-page-name", "headlines-page-name"})
    property(key);
  line("      <property name=\"xsl-file\">" + v("xml-files") + "/webpage.xsl</property>");
  line("      <property name=\"admin-xsl-file\">" + v("xml-files") + "/adminpage.xsl</property>");
  for (const char* key : {"root-address", "email-subject", "cgiurl"}) property(key);
  for (const std::string& c : values(post, "cols")) {
    line("      <property name='colourcount-" + e(c) + "'>" + v("col." + c + ".count") +
         "</property>");
    line("      <colourfilter name='" + e(c) + "'>");
    // The filter is markup the umpire wrote; parsing the file checks it.
    line(value(post, "col." + c + ".filter"));
    line("      </colourfilter>");
  }
  const std::vector<std::string> templates = values(post, "templates");
  for (size_t n = 1; n <= templates.size(); n++) {
    const std::string& t = templates[n - 1];
    line("      <property name='template-" + std::to_string(n) + "'>" + e(t) + "</property>");
    line("      <property name='template-page-name-" + std::to_string(n) + "'>" +
         v("template." + t + ".output") + "</property>");
  }
  for (size_t n = newsDates.size(); n >= 1; n--)
    line("      <property name='news-date-" + std::to_string(n) + "'>" +
         Tools::formatTime(newsDates[n - 1]) + "</property>");
  line("   </plugin>");
  for (const PluginClass* plugin : plugins) {
    const std::string p = plugin->className;
    line("   <plugin name='" + v(p + ".name") + "' class='" + p + "'>");
    if (plugin->getConfigProperties) {
      for (const ConfigProperty& prop : plugin->getConfigProperties())
        line("      <property name='" + prop.getName() + "'>" + v(p + "." + prop.getName()) +
             "</property>");
    }
    line("   </plugin>");
  }
  line("</game>");
  return text;
}

// Whether any of the game's tables already holds a row.
bool gameExists() {
  for (const char* suffix : {"_players", "_assassins", "_events", "_statechanges"}) {
    const std::string table = records::table(suffix);
    ResultSet found = DatabaseBackend::query(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND "
        "table_name = '" +
        Tools::escape(table) + "'");
    if (!found.next()) continue;
    found.close();
    if (DatabaseBackend::query("SELECT 1 FROM " + table + " LIMIT 1").next()) return true;
  }
  return false;
}

// Creates `path` (mode 0660 whatever the umask) holding `text`.
void writeNewFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw IOException("Cannot create " + path + ": " + std::strerror(errno));
  int error = fchmod(fd, mode) == 0 ? writeAll(fd, text) : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(path.c_str());
    throw IOException("Cannot write " + path + ": " + std::strerror(error));
  }
}

// Makes `path` and any missing folders above it; an existing folder is kept.
void makeFolders(const std::string& path) {
  std::string sofar;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    sofar = path.substr(0, end);
    start = end + 1;
    if (sofar.empty() || sofar.back() == '/') continue;
    if (mkdir(sofar.c_str(), 0775) != 0 && errno != EEXIST)
      throw SetupRefused{"Cannot create the folder " + sofar + ": " + std::strerror(errno)};
    struct stat st;
    if (stat(sofar.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw SetupRefused{"Cannot create the folder " + sofar + ": a file of that name is there."};
  }
}

// The folder the pages are written into: "path-to-pages" is joined to their names,
// so it is the part up to the last "/" (none: the game's folder, beside the program).
std::string pagesFolder(const cgi::Variables& post) {
  const std::string pages = value(post, "path-to-pages");
  const size_t slash = pages.rfind('/');
  return slash == std::string::npos ? "." : pages.substr(0, slash + 1);
}

// Whether the new game, in the working folder, may have that folder for its pages:
// never another game's, nor one holding files already. SetupRefused when not.
PagesFolder::Standing checkPagesFolder(const cgi::Variables& post) {
  try {
    return PagesFolder::check(pagesFolder(post), ".", PagesFolder::Unmarked::kRefuse);
  } catch (const IOException& e) {
    throw SetupRefused{e.getMessage().value_or("The folder for the pages cannot be used.")};
  }
}

// What the configuration points at, made before it is put in place: the style
// sheets (an umpire's own already there are kept) and the folder of the pages,
// marked as this game's.
void makeGameFiles(const cgi::Variables& post,
                   const std::vector<std::pair<std::string, std::string>>& sheets) {
  const std::string xmlFiles = value(post, "xml-files");
  makeFolders(xmlFiles);
  for (const auto& [name, text] : sheets) {
    const std::string path = xmlFiles + "/" + name;
    if (access(path.c_str(), F_OK) == 0) continue;
    try {
      writeNewFile(path, text, 0644);
    } catch (const IOException& e) {
      throw SetupRefused{e.getMessage().value_or("Cannot write " + path)};
    }
  }
  const std::string pages = value(post, "path-to-pages");
  const size_t slash = pages.rfind('/');
  if (slash != std::string::npos && slash > 0) makeFolders(pages.substr(0, slash));
  if (checkPagesFolder(post) != PagesFolder::Standing::kToMark) return;
  try {
    PagesFolder::mark(pagesFolder(post), ".");
  } catch (const IOException& e) {
    throw SetupRefused{e.getMessage().value_or("The folder for the pages cannot be marked.")};
  }
}

// The settings "Done" writes: an empty database password posted with the
// server's own database (its host, port, name and user as offered) stands for
// that database's password. Only here is it filled in, so no page of the set-up
// ever holds it: the stages carry the password field as it was typed.
cgi::Variables withServerPassword(const cgi::Variables& post) {
  cgi::Variables settings = post;
  const std::map<std::string, std::string> defaults = serverDefaults();
  if (value(post, "dbpass").empty() && defaults.count("dbpass") &&
      std::all_of(std::begin(kDatabaseSettings), std::end(kDatabaseSettings), [&](const char* key) {
        return !defaults.count(key) || value(post, key) == defaults.at(key);
      }))
    settings["dbpass"] = defaults.at("dbpass");
  return settings;
}

// Every value a failed "Done" posted, in fields that can be corrected: the
// settings, each plugin's name and properties, each colour's count and filter,
// each template's page name and the news dates (one emptied is one taken out).
// Names that key other fields (plugin classes, colours, templates) stay as they are.
void addEverythingPosted(HTMLForm& form, const cgi::Variables& post) {
  for (const Setting& setting : kSettings) {
    if (setting.password)
      form.addField(new cgi::Password(setting.name, setting.label, value(post, setting.name)));
    else
      form.addField(new cgi::TextField(setting.name, setting.label, value(post, setting.name)));
  }
  const auto posted = [&post](const std::string& name, const std::string& def) {
    return umpirecgi::firstValue(post, name).value_or(def);
  };
  for (const std::string& name : values(post, "plugins")) {
    const PluginClass* plugin = PluginRegistry::find(name);
    form.addField(new cgi::HiddenField("plugins", name));
    form.addField(new cgi::DisplayField("<b>Plugin</b>", "<b>" + cgi::escapeHTML(name) + "</b>"));
    form.addField(new cgi::TextField(
        name + ".name", "Plugin Name:", posted(name + ".name", name.substr(name.rfind('.') + 1))));
    if (plugin && plugin->getConfigProperties) {
      for (const ConfigProperty& prop : plugin->getConfigProperties())
        form.addField(new cgi::TextField(name + "." + prop.getName(), prop.getDescription(),
                                         posted(name + "." + prop.getName(), prop.getDefault())));
    }
  }
  for (const std::string& c : values(post, "cols")) {
    form.addField(new cgi::HiddenField("cols", c));
    form.addField(new cgi::DisplayField("<b>Colour Type</b>", cgi::escapeHTML(c)));
    form.addField(new cgi::TextField("col." + c + ".count", "Number of colours",
                                     value(post, "col." + c + ".count")));
    form.addField(new cgi::TextArea("col." + c + ".filter", "Colour Filter",
                                    value(post, "col." + c + ".filter")));
  }
  for (const std::string& t : values(post, "templates")) {
    form.addField(new cgi::HiddenField("templates", t));
    form.addField(new cgi::DisplayField("<b>Template</b>", cgi::escapeHTML(t)));
    form.addField(new cgi::TextField("template." + t + ".output", "Template output page name",
                                     value(post, "template." + t + ".output")));
  }
  for (const std::string& date : values(post, "newsdates"))
    form.addField(new cgi::TextField("newsdates", "Start date of news page", date));
}

}  // namespace

std::string umpirecgi::authenticationFile() {
  // A deployment setting of the server, not a request variable.
  const char* path = std::getenv(kAuthenticationFileVariable);
  return path && *path ? path : authentication_file;
}

std::string umpirecgi::toHexStr(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 20; i++) {
    text += kDigits[bytes.at(i) & 15];
    text += kDigits[bytes.at(i) >> 4];
  }
  return text;
}

void umpirecgi::setupGame(VarMap& POST, const std::vector<std::string>& params) {
  if (params.empty() || params[0] != "setupgame") {
    codePage();
    return;
  }
  // Settings are taken as typed: a blank at the end of a text ("Due: ") is part
  // of it. The code and the buttons are compared as the toolkit reads them.
  const VarMap typed = postedAsTyped();
  if (const auto refused = web::unpublishableText(typed, {})) {
    sendHTMLHeader("Text Refused");
    web::paragraph(*this, "   " + cgi::escapeHTML(*refused) + " Nothing was changed.");
    sendHTMLFooter();
    return;
  }
  const std::string file = authenticationFile();
  std::ifstream in(file);
  std::string code;
  if (!in || !std::getline(in, code) || code.empty())
    throw IOException("Cannot read the set-up code from " + file);
  const std::string posted = value(POST, "authcode");
  if (posted.size() != code.size() || CRYPTO_memcmp(posted.data(), code.data(), code.size()) != 0) {
    sendHTMLHeader("Invalid Auth Code");
    out("<p>");
    out("   You have not entered the correct authentication code from " + file +
        ". You must copy this in exactly to authenticate as the Umpire.");
    out("</p>");
    sendHTMLFooter();
    return;
  }
  sendHTMLHeader(kSetupTitle);
  if (value(POST, "submit") == "Done")
    setupDone(typed);
  else
    setupStage(typed);
  sendHTMLFooter();
}

void umpirecgi::codePage() {
  const std::string file = authenticationFile();
  const std::map<std::string, std::string> defaults = serverDefaults();
  sendHTMLHeader(kSetupTitle);
  out("<p>");
  out("   This is the setup system for the Ketterby Vantrel System.");
  out("   You will have to enter the authentication code from " + file + " to create the game.");
  if (defaults.count("dbpass"))
    out("   The database settings offered are this server's own database; leave the database "
        "password empty to use its password.");
  out("</p>");
  writeNewFile(file, toHexStr(secureRandomBytes(kCodeBytes)) + "\n", 0600);

  HTMLForm form(kSetupForm, "Setup");
  form.addField(new cgi::TextField("authcode", "Authentication Code", std::string()));
  for (const Setting& setting : kSettings) {
    if (setting.password) {
      form.addField(new cgi::Password(setting.name, setting.label, ""));
      continue;
    }
    const auto offered = defaults.find(setting.name);
    form.addField(new cgi::TextField(setting.name, setting.label,
                                     offered != defaults.end() ? offered->second : setting.def));
  }
  form.display(*this);
  sendHTMLFooter();
}

void umpirecgi::setupStage(const VarMap& POST, const std::optional<std::string>& refused) {
  HTMLForm form(kSetupForm, "Done");
  const std::string submit = value(POST, "submit");
  if (refused) {
    out("<p>");
    out("   " + cgi::escapeHTML(*refused));
    out("   Nothing has been set up; correct it below and press Done again.");
    out("</p>");
    form.addField(new cgi::HiddenField("authcode", value(POST, "authcode")));
    addEverythingPosted(form, POST);
  } else {
    posttoform(POST, form, kStageFields);
  }
  if (refused) {
    // Everything posted is in the form already.
  } else if (submit == "Add Plugin") {
    for (const std::string& name : values(POST, "newplugins")) {
      if (name.empty()) continue;
      const PluginClass* plugin = PluginRegistry::find(name);
      if (!plugin) throw PluginInstantiationException("There is no plugin class " + name);
      form.addField(new cgi::HiddenField("plugins", name));
      if (plugin->getDescription)
        form.addField(new cgi::DisplayField("<b>" + name + "</b>",
                                            "<b>" + plugin->getDescription() + "</b>"));
      form.addField(
          new cgi::TextField(name + ".name", "Plugin Name:", name.substr(name.rfind('.') + 1)));
      if (plugin->getConfigProperties) {
        for (const ConfigProperty& prop : plugin->getConfigProperties())
          form.addField(new cgi::TextField(name + "." + prop.getName(), prop.getDescription(),
                                           prop.getDefault()));
      }
    }
  } else if (submit == "Add Colour Type") {
    const std::string c = value(POST, "newcol");
    form.addField(new cgi::DisplayField("<b>Colour Type Added</b>", cgi::escapeHTML(c)));
    form.addField(new cgi::HiddenField("cols", c));
    form.addField(new cgi::HiddenField("col." + c + ".count", value(POST, "newcolcount")));
    form.addField(new cgi::HiddenField("col." + c + ".filter", value(POST, "newcolfilter")));
  } else if (submit == "Add Template") {
    const std::string t = value(POST, "newtemplatefile");
    form.addField(new cgi::DisplayField("<b>Template Added</b>", cgi::escapeHTML(t)));
    form.addField(new cgi::HiddenField("templates", t));
    form.addField(
        new cgi::HiddenField("template." + t + ".output", value(POST, "newtemplatename")));
  } else if (submit == "Add News Page") {
    const std::string date = value(POST, "newnewsdate");
    form.addField(new cgi::DisplayField("<b>News Date Added</b>", cgi::escapeHTML(date)));
    form.addField(new cgi::HiddenField("newsdates", date));
  }

  form.addField(
      new cgi::MultipleDropDown("newplugins", "Select Plugins to Add", PLUGINS, -1, false));
  form.addField(new cgi::TextField("newplugins", "Add Other Plugin", std::string()));
  form.addField(new cgi::SubmitButton("submit", "Add Plugin"));
  form.addField(new cgi::TextField("newcol", "Add Colour Type", std::string()));
  form.addField(new cgi::TextField("newcolcount", "Number of colours", std::string()));
  form.addField(new cgi::TextArea("newcolfilter", "Colour Filter",
                                  std::string("<and>\n\t<filter plugin='' property='' "
                                              "condition='' />\n</and>")));
  form.addField(new cgi::SubmitButton("submit", "Add Colour Type"));
  form.addField(new cgi::TextField("newtemplatefile", "Template input file", std::string()));
  form.addField(new cgi::TextField("newtemplatename", "Template output page name", std::string()));
  form.addField(new cgi::SubmitButton("submit", "Add Template"));
  form.addField(new cgi::TextField("newnewsdate", "Start date of news page", std::string()));
  form.addField(new cgi::SubmitButton("submit", "Add News Page"));
  form.display(*this);
}

void umpirecgi::setupDone(const VarMap& POST) {
  const std::string temp = std::string(kConfigFile) + ".new-" + std::to_string(getpid());
  try {
    const std::string text = configText(withServerPassword(POST));
    checkPagesFolder(POST);
    const auto sheets = shippedStyleSheets();
    writeNewFile(temp, text, 0660);
    try {
      Config::init(temp);
      Config::getColourFilters();
    } catch (const std::exception& e) {
      throw SetupRefused{"The settings do not make a readable configuration: " +
                         Exception::messageOf(e).value_or("unknown error")};
    }
    try {
      DatabaseBackend::init();
      if (gameExists())
        throw SetupRefused{"The database already holds a game with the prefix " +
                           value(POST, "game_prefix") + "; choose another prefix."};
    } catch (const AssassinSQLException& e) {
      throw SetupRefused{"The database cannot be used: " + e.getMessage().value_or("no answer")};
    } catch (const Exception& e) {
      throw SetupRefused{"The database cannot be used: " + e.getMessage().value_or("unknown type")};
    }
    makeGameFiles(POST, sheets);
    DatabaseBackend::initTables();
    Player* umpire = new Player();
    umpire->setPassword(value(POST, "root-pw"));
    umpire->setName(value(POST, "umpire-name"));
    umpire->setCollege(value(POST, "umpire-college"));
    umpire->setEmail(value(POST, "root-address"));
    umpire->setAddress(value(POST, "umpire-address"));
    DatabaseBackend::commitAll();
    // A link, not a rename: a game set up by another request meanwhile stays.
    if (link(temp.c_str(), kConfigFile) != 0)
      throw SetupRefused{std::string("Cannot create config.xml: ") + std::strerror(errno)};
    unlink(temp.c_str());
  } catch (const SetupRefused& refused) {
    unlink(temp.c_str());
    // The same page again, with every value posted and the reason: nothing to
    // retype, and no Back through the browser's resubmission prompts.
    setupStage(POST, refused.message);
    return;
  } catch (...) {
    unlink(temp.c_str());
    throw;
  }
  out("<p>");
  out("   The game has been created. Please log in ");
  printlink(*this, "login", "umpire.cgi", "here");
  out("   .");
  out("</p>");
}

}  // namespace oxmere
