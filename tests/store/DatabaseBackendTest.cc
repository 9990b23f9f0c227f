/*
 * Checks the database layer: connecting and choosing the table prefix, creating the seven game
 * tables, reading results buffered or streamed, converting column values, escaping text, and
 * matching log-ins by address and password. Tests without the fixture run with no connection. The
 * fixture tests work on a connected game with the prefix the fixture set, and write raw SQL
 * through DatabaseBackend::query.
 */
#include "store/DatabaseBackend.h"

#include <gtest/gtest.h>

#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/DatabaseNotConnectedException.h"
#include "exceptions/UnknownDatabaseTypeException.h"
#include "support/TestGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

using testsupport::GameTest;

class DatabaseBackendTest : public GameTest {
 protected:
  // The fixture's table prefix, which is set once the fixture has connected.
  std::string prefix() { return *DatabaseBackend::getPrefix(); }
  // The new row's id.
  int addPlayer(const std::string& email, const std::string& password) {
    // Inserts the address and password as written, unescaped, so callers double any quote
    // themselves. Returns 0 if LAST_INSERT_ID gives no row.
    DatabaseBackend::query("INSERT INTO " + prefix() +
                           "_players (name, email, password) VALUES ('x', '" + email + "', '" +
                           password + "')");
    ResultSet id = DatabaseBackend::query("SELECT LAST_INSERT_ID()");
    return id.next() ? id.getInt(1) : 0;
  }
};

TEST(DatabaseBackendNoInit, QueryBeforeInitIsNotConnected) {
  // Before init there is no connection and no prefix.
  EXPECT_THROW(DatabaseBackend::query("SELECT 1"), DatabaseNotConnectedException);
  EXPECT_FALSE(DatabaseBackend::getPrefix().has_value());
}

TEST(DatabaseBackendNoInit, RefusesUnknownTypeButKeepsPrefix) {
  const std::string dir = testsupport::makeTempDir("dbtype");
  Config::init(testsupport::writeGameConfig(dir, "my-game", {{"dbtype", "MySQL"}}));
  EXPECT_THROW(DatabaseBackend::init(), UnknownDatabaseTypeException);
  // init stores the prefix, with the hyphen of "my-game" turned into an underscore, before
  // refusing the type, and it still leaves no connection.
  EXPECT_EQ(DatabaseBackend::getPrefix(), "my_game");
  EXPECT_THROW(DatabaseBackend::query("SELECT 1"), DatabaseNotConnectedException);
}

TEST(DatabaseBackendNoInit, RefusesPrefixThatCouldChangeStatements) {
  for (const std::string& bad :
       std::vector<std::string>{"g; DROP TABLE x", "g`x", "g.x", "g x", "", std::string(40, 'g')}) {
    SCOPED_TRACE(bad);
    const std::string dir = testsupport::makeTempDir("prefix");
    Config::init(testsupport::writeGameConfig(dir, bad));
    try {
      DatabaseBackend::init();
      ADD_FAILURE() << "accepted";
    } catch (const AssassinSQLException& e) {
      EXPECT_NE(std::string(e.what()).find("game_prefix"), std::string::npos) << e.what();
    }
  }
}

TEST_F(DatabaseBackendTest, CreatesSevenTablesWithHyphensAsUnderscores) {
  // The fixture's prefix has no hyphen; make a game whose setting has one.
  const std::string dir = testsupport::makeTempDir("hyphen");
  const std::string setting = gamePrefix + "-two-x";
  // After init under this config the prefix is the setting with its hyphens turned into
  // underscores, while the config itself keeps the hyphens.
  Config::init(testsupport::writeGameConfig(dir, setting));
  DatabaseBackend::init();
  const std::string p = gamePrefix + "_two_x";
  EXPECT_EQ(DatabaseBackend::getPrefix(), p);
  EXPECT_EQ(Config::getConfig("vanilla", "game_prefix"), setting);
  // Each of the seven tables then exists and is empty.
  DatabaseBackend::initTables();
  for (const char* t : {"_players", "_assassins", "_pseudonyms", "_events", "_eventparticipants",
                        "_reports", "_statechanges"}) {
    SCOPED_TRACE(t);
    ResultSet rs = DatabaseBackend::query("SELECT COUNT(*) FROM " + p + t);
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.getInt(1), 0);
  }
}

TEST_F(DatabaseBackendTest, InitTablesRecreatesAGameThatLacksSomeTables) {
  // The player row exists before initTables and is gone afterwards, so the whole game is recreated
  // rather than only the missing table.
  addPlayer("a@x", "pw");
  // A half-made game: the first table in the drop order is missing.
  DatabaseBackend::query("DROP TABLE " + prefix() + "_assassins");
  DatabaseBackend::initTables();
  ResultSet rs = DatabaseBackend::query("SELECT COUNT(*) FROM " + prefix() + "_players");
  ASSERT_TRUE(rs.next());
  EXPECT_EQ(rs.getInt(1), 0);
}

TEST_F(DatabaseBackendTest, ReferencesAreNotEnforced) {
  // Assassin rows are deleted and re-inserted under ids others refer to.
  DatabaseBackend::query("INSERT INTO " + prefix() + "_assassins (aid, pid) VALUES (0, 99)");
  DatabaseBackend::query("INSERT INTO " + prefix() +
                         "_eventparticipants (aid, eid, psid, pindex) VALUES (5, 6, 0, 1)");
}

TEST_F(DatabaseBackendTest, ResultIsBufferedWhileOtherStatementsRun) {
  for (int i = 0; i < 3; ++i) addPlayer("p" + std::to_string(i) + "@x", "pw");
  // query returns a buffered result, so the UPDATE and SELECT run inside the loop do not disturb
  // it. Column names match regardless of case, as "PID" and "Email" show.
  ResultSet rs =
      DatabaseBackend::query("SELECT pid, email FROM " + prefix() + "_players ORDER BY pid");
  int seen = 0;
  while (rs.next()) {
    DatabaseBackend::query("UPDATE " + prefix() + "_players SET notes = 'n' WHERE pid = " +
                           std::to_string(rs.getInt("PID")));
    DatabaseBackend::query("SELECT * FROM " + prefix() + "_events");
    EXPECT_EQ(rs.getString("Email"), "p" + std::to_string(seen) + "@x");
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

TEST_F(DatabaseBackendTest, StreamedResultFreesTheConnectionWhenReadOrClosed) {
  for (int i = 0; i < 3; ++i) addPlayer("p" + std::to_string(i) + "@x", "pw");
  DatabaseBackend::query("UPDATE " + prefix() + "_players SET notes = 'n' WHERE pid <> 2");
  const std::string select = "SELECT pid, email, notes FROM " + prefix() + "_players ORDER BY pid";
  {
    // A streamed result reads rows as next() is called. Once it has been read to the end, the
    // connection serves other queries again, and reading a column after the last row throws.
    ResultSet rs = DatabaseBackend::queryStreaming(select);
    std::vector<std::string> seen;
    while (rs.next()) {
      seen.push_back(rs.getString("EMAIL").value_or("?"));
      // notes is NULL only for pid 2, the one row the UPDATE skipped.
      EXPECT_EQ(rs.isNull("notes"), rs.getInt("pid") == 2);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"p0@x", "p1@x", "p2@x"}));
    EXPECT_FALSE(rs.next());
    EXPECT_THROW(rs.getString("email"), AssassinSQLException);
    EXPECT_EQ(DatabaseBackend::query("SELECT 1").next(), true);
  }
  {
    ResultSet rs = DatabaseBackend::queryStreaming(select);
    ASSERT_TRUE(rs.next());
    rs.close();  // two rows left unread
    // Closing a streamed result early frees the connection too.
    EXPECT_EQ(DatabaseBackend::query("SELECT 1").next(), true);
  }
  {
    ResultSet rs = DatabaseBackend::queryStreaming(select);
    ASSERT_TRUE(rs.next());
  }  // dropped unread
  // Even a streamed result dropped unread releases the connection when it is destroyed, so this
  // query works and finds the three players.
  ResultSet after = DatabaseBackend::query("SELECT COUNT(*) FROM " + prefix() + "_players");
  ASSERT_TRUE(after.next());
  EXPECT_EQ(after.getInt(1), 3);
  // A failing statement throws at once when streamed, as it does with query.
  EXPECT_THROW(DatabaseBackend::queryStreaming("SELECT * FROM " + prefix() + "_nosuch"),
               AssassinSQLException);
}

TEST_F(DatabaseBackendTest, NullAndEmptyReadAsZeroAndFalse) {
  // Only the headline is given, so time and active are NULL.
  DatabaseBackend::query("INSERT INTO " + prefix() + "_events (headline) VALUES ('h')");
  ResultSet rs = DatabaseBackend::query("SELECT time, active, headline, '' AS e, 'Yes' AS y FROM " +
                                        prefix() + "_events");
  ASSERT_TRUE(rs.next());
  // A NULL reads as 0 or false, but isNull still reports it. An empty text reads as 0, "Yes" reads
  // as true, and an unknown column throws.
  EXPECT_EQ(rs.getLong("time"), 0);
  EXPECT_FALSE(rs.getBoolean("active"));
  EXPECT_TRUE(rs.isNull("time"));
  EXPECT_EQ(rs.getInt("e"), 0);
  EXPECT_TRUE(rs.getBoolean("y"));
  EXPECT_THROW(rs.getString("nosuch"), AssassinSQLException);
}

TEST_F(DatabaseBackendTest, NumbersReadTheSameByNameAndByPosition) {
  // Plain digits take a shorter way than other texts; both must agree.
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"42", 42},
               {"007", 7},
               {"-5", -5},
               {" 12", 12},
               {"12abc", 12},
               {"+3", 3},
               {"abc", 0},
               {"", 0},
               {"123456789012345678", 123456789012345678},
               {"9223372036854775807", 9223372036854775807},
               {"9999999999999999999", 0},
               {"99999999999999999999", 0}};
  std::string select = "SELECT NULL AS c0";
  for (size_t i = 0; i < std::size(cases); ++i)
    select += ", '" + std::string(cases[i].text) + "' AS c" + std::to_string(i + 1);
  ResultSet rs = DatabaseBackend::query(select);
  ASSERT_TRUE(rs.next());
  // Column c0 is NULL and reads as 0 both by name and by position 1.
  EXPECT_EQ(rs.getLong("c0"), 0);
  EXPECT_EQ(rs.getLong(1), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string name = "c" + std::to_string(i + 1);
    EXPECT_EQ(rs.getLong(name), cases[i].value);
    // Positions start at 1 with c0, so case i's column c(i+1) is at position i + 2. For i = 0, c1,
    // holding "42", is at position 2.
    EXPECT_EQ(rs.findColumn(name), static_cast<int>(i) + 2);
    EXPECT_EQ(rs.getLong(static_cast<int>(i) + 2), cases[i].value);
  }
}

TEST_F(DatabaseBackendTest, FailedStatementKeepsDatabaseMessage) {
  try {
    DatabaseBackend::query("SELECT * FROM " + prefix() + "_nosuch");
    FAIL();
  } catch (const AssassinSQLException& e) {
    // The exception text keeps the server's own wording.
    EXPECT_NE(std::string(e.what()).find("doesn't exist"), std::string::npos) << e.what();
  }
}

TEST_F(DatabaseBackendTest, TextRoundTripsThroughEscape) {
  // The text holds a quote, a double quote, a backslash, a newline, the control byte 0x1a and a
  // two-byte é; escape must let each one round-trip unchanged.
  const std::string text = "O'Brien \"q\" \\ back\nline \x1a end \xc3\xa9";
  DatabaseBackend::query("INSERT INTO " + prefix() + "_players (name) VALUES ('" +
                         Tools::escape(text) + "')");
  ResultSet rs = DatabaseBackend::query("SELECT name FROM " + prefix() + "_players");
  ASSERT_TRUE(rs.next());
  EXPECT_EQ(rs.getString("name"), text);
}

TEST_F(DatabaseBackendTest, ValidateUserIgnoresOnlyTheCaseOfTheAddressesLetters) {
  // Symptom: "Ann@Example.org" did not log in as "ann@example.org".
  const int ann = addPlayer("ann@example.org", "Secret1");
  addPlayer("o''neil@example.org", "pw");
  addPlayer("zoë@example.org", "pw");
  struct Case {
    const char* email;
    const char* password;
    bool ok;
  };
  // Only the ASCII letters of the address ignore case: ë may not stand for e, nor Ë for ë. The
  // password must match exactly, and trailing blanks are not trimmed.
  const Case cases[] = {
      {"ann@example.org", "Secret1", true},
      {"ann@example.org", "secret1", false},   // password case differs
      {"ANN@Example.ORG", "Secret1", true},    // address case differs
      {"ann@example.org ", "Secret1", false},  // trailing blank in the address
      {"ann@example.org", "Secret1 ", false},  // trailing blank
      {"zoe@example.org", "pw", false},        // an accent is not a case
      {"ZOË@example.org", "pw", false},        // nor is the case of a letter beyond ASCII
      {"ZOë@example.org", "pw", true},
      {"ann@example.org", "", false},
      {"", "Secret1", false},
      {"bob@example.org", "Secret1", false},
      {"o'neil@example.org", "pw", true},  // a quote in the address
      {"x' OR '1'='1", "x' OR '1'='1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    EXPECT_EQ(DatabaseBackend::validateUser(std::string(c.email), std::string(c.password)), c.ok);
  }
  // A missing address does not validate.
  EXPECT_FALSE(DatabaseBackend::validateUser(std::nullopt, std::string("Secret1")));
  // The log-in goes on as the address stored.
  EXPECT_EQ(DatabaseBackend::matchUser(std::string("ANN@example.org"), std::string("Secret1")),
            std::make_pair(ann, std::string("ann@example.org")));
}

TEST_F(DatabaseBackendTest, StoredAddressPrefersTheExactOneAndRefusesAGuess) {
  addPlayer("ann@example.org", "a");
  addPlayer("Ann@Example.org", "b");
  addPlayer("bob@example.org", "c");
  addPlayer("bob@example.org", "d");
  // An exact match wins even when another row differs from it only in case.
  EXPECT_EQ(DatabaseBackend::storedAddress("Ann@Example.org"), "Ann@Example.org");
  EXPECT_EQ(DatabaseBackend::storedAddress("ann@example.org"), "ann@example.org");
  // Two people may differ in the case of their addresses alone: neither is meant.
  EXPECT_EQ(DatabaseBackend::storedAddress("ANN@example.org"), std::nullopt);
  // The two bob rows share one exact spelling, so the case-blind match finds a single address and
  // gives it.
  EXPECT_EQ(DatabaseBackend::storedAddress("BOB@example.org"), "bob@example.org");
  EXPECT_EQ(DatabaseBackend::storedAddress("nobody@example.org"), std::nullopt);
  // Of two rows with the password, the exact address wins, else the first.
  const int cat = addPlayer("cat@example.org", "pw");
  const int capitalCat = addPlayer("Cat@example.org", "pw");
  // With the same password in both rows, "Cat@..." picks its exact row. "CAT@..." matches neither
  // exactly and falls to the first, the lowercase row added earlier.
  EXPECT_EQ(DatabaseBackend::matchUser(std::string("Cat@example.org"), std::string("pw")),
            std::make_pair(capitalCat, std::string("Cat@example.org")));
  EXPECT_EQ(DatabaseBackend::matchUser(std::string("CAT@example.org"), std::string("pw")),
            std::make_pair(cat, std::string("cat@example.org")));
}

TEST_F(DatabaseBackendTest, UpdateAuthenticationDetails) {
  addPlayer("ann@example.org", "old");
  addPlayer("ann@example.org", "old2");
  addPlayer("Ann@example.org", "other");
  EXPECT_FALSE(DatabaseBackend::updateAuthenticationDetails("nobody@example.org", "new"));
  EXPECT_TRUE(DatabaseBackend::updateAuthenticationDetails("ann@example.org", "n'ew"));
  // Stored by the commit, with whatever else the command recorded.
  EXPECT_FALSE(DatabaseBackend::validateUser(std::string("ann@example.org"), std::string("n'ew")));
  DatabaseBackend::commitAll();
  ResultSet rs =
      DatabaseBackend::query("SELECT email, password FROM " + prefix() + "_players ORDER BY pid");
  std::vector<std::string> passwords;
  while (rs.next()) passwords.push_back(*rs.getString("password"));
  // Both exact-address rows take the new password, quote included; the Ann@ row, which differs in
  // case, keeps its own.
  EXPECT_EQ(passwords, (std::vector<std::string>{"n'ew", "n'ew", "other"}));
  EXPECT_TRUE(DatabaseBackend::validateUser(std::string("ann@example.org"), std::string("n'ew")));
}

TEST_F(DatabaseBackendTest, NamesOutsideLatin1FitOnALatin1Database) {
  // Symptom: tables took the database's default character set, so on a latin1
  // database a name outside latin1 was refused and such a password never matched.
  const std::string db = *Config::getConfig("vanilla", "dbname");
  // Reads the database's default character set so that the destructor of Restore can put it back
  // whatever the outcome.
  ResultSet was = DatabaseBackend::query(
      "SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
      db + "'");
  ASSERT_TRUE(was.next());
  const std::string charset = *was.getString("DEFAULT_CHARACTER_SET_NAME");
  was.close();
  DatabaseBackend::execute("ALTER DATABASE `" + db + "` CHARACTER SET latin1");
  struct Restore {
    std::string sql;
    ~Restore() { DatabaseBackend::execute(sql); }
  } restore{"ALTER DATABASE `" + db + "` CHARACTER SET " + charset};
  // Tables made after the switch to latin1 must still store text outside latin1 unchanged.
  DatabaseBackend::initTables();
  const std::string name = "Łukasz Żółć 李";
  const std::string password = "пароль";
  // addPlayer puts the name into the email column, so it is read back from there.
  addPlayer(name, password);
  ResultSet rs = DatabaseBackend::query("SELECT email FROM " + prefix() + "_players");
  ASSERT_TRUE(rs.next());
  EXPECT_EQ(rs.getString("email"), name);
  rs.close();
  // Validation matches the address and password that lie outside latin1.
  EXPECT_TRUE(DatabaseBackend::validateUser(name, password));
}

}  // namespace
}  // namespace oxmere
