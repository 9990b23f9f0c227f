#include "store/DatabaseBackend.h"

#include <mysql.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/DatabaseNotConnectedException.h"
#include "exceptions/UnknownDatabaseTypeException.h"
#include "xml/Config.h"

namespace oxmere {

std::optional<std::string> DatabaseBackend::databasePrefix;
bool DatabaseBackend::inTransaction = false;
bool DatabaseBackend::inSnapshot = false;
int64_t DatabaseBackend::changedRows = 0;
int64_t DatabaseBackend::pendingChangedRows = 0;
std::vector<std::pair<std::string, std::string>> DatabaseBackend::pendingPasswords;

namespace {

MYSQL* connection = nullptr;

// The seven tables in the order they are dropped and created. References are
// declared but not enforced (see init), so the order may ignore them. Each table
// names its character set, the connection's, so that a server or database whose
// default is latin1 still stores every name.
constexpr std::array<const char*, 7> kTables = {"_assassins", "_players", "_statechanges",
                                                "_events",    "_reports", "_eventparticipants",
                                                "_pseudonyms"};

std::string createStatement(const std::string& table, const std::string& p) {
  if (table == "_assassins")
    return "CREATE TABLE " + p +
           "_assassins(aid INT AUTO_INCREMENT PRIMARY KEY, pid INT, "
           "FOREIGN KEY(pid) REFERENCES " +
           p + "_players(pid)) ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
  if (table == "_players")
    return "CREATE TABLE " + p +
           "_players(pid  INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(50), "
           "college VARCHAR(25), email VARCHAR(50), address TEXT, waterstatus TEXT, notes TEXT, "
           "password VARCHAR(50))  ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
  if (table == "_statechanges")
    return "CREATE TABLE " + p +
           "_statechanges(scid INT AUTO_INCREMENT PRIMARY KEY, class "
           "VARCHAR(60), event INT, assassin INT, pluginName VARCHAR(20), field VARCHAR(20), "
           "processed BOOL, value VARCHAR(50), FOREIGN KEY(event) REFERENCES " +
           p + "_events(eid), FOREIGN KEY(assassin) REFERENCES " + p +
           "_assassins(aid)) ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
  if (table == "_events")
    return "CREATE TABLE " + p +
           "_events(eid INT AUTO_INCREMENT PRIMARY KEY, headline "
           "VARCHAR(80), time BIGINT, modified BIGINT, active BOOL, visible BOOL) ENGINE = InnoDB "
           "DEFAULT CHARSET=utf8mb4;";
  if (table == "_reports")
    return "CREATE TABLE " + p +
           "_reports(rid INT AUTO_INCREMENT PRIMARY KEY, event INT, "
           "assassin INT, pseudonym INT, text TEXT, FOREIGN KEY(event) REFERENCES " +
           p + "_events(eid), FOREIGN KEY(assassin) REFERENCES " + p +
           "_assassins(aid), FOREIGN "
           "KEY(pseudonym) REFERENCES " +
           p + "_pseudonyms(psid)) ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
  if (table == "_eventparticipants")
    return "CREATE TABLE " + p +
           "_eventparticipants(aid INT NOT NULL, eid INT NOT NULL, psid "
           "INT, pindex INT, FOREIGN KEY(eid) REFERENCES " +
           p +
           "_events(eid), FOREIGN KEY(aid) "
           "REFERENCES " +
           p + "_assassins(aid), FOREIGN KEY(psid) REFERENCES " + p +
           "_pseudonyms(psid), PRIMARY KEY(aid,eid)) ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
  return "CREATE TABLE " + p +
         "_pseudonyms(psid INT AUTO_INCREMENT PRIMARY KEY, assassin INT, "
         "pseudonym TEXT, FOREIGN KEY(assassin) REFERENCES " +
         p + "_assassins(aid)) ENGINE = InnoDB DEFAULT CHARSET=utf8mb4;";
}

// The prefix goes into every table name unquoted, so it may hold nothing that
// could change a statement.
// The longest name made from it, a foreign key of the participants table
// ("<prefix>_eventparticipants_ibfk_1"), must fit MariaDB's 64-character limit.
constexpr size_t kMaxPrefixLength = 64 - 25;

bool isSafePrefix(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > kMaxPrefixLength) return false;
  for (unsigned char c : prefix) {
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

}  // namespace

void DatabaseBackend::init() {
  const auto type = Config::getConfig("vanilla", "dbtype");
  const auto gamePrefix = Config::getConfig("vanilla", "game_prefix");
  if (gamePrefix) {
    std::string prefix = *gamePrefix;
    for (char& c : prefix) {
      if (c == '-') c = '_';
    }
    databasePrefix = prefix;
  }
  if (!type || *type != "mysql") throw UnknownDatabaseTypeException();
  if (!databasePrefix || !isSafePrefix(*databasePrefix)) {
    throw AssassinSQLException("Invalid game_prefix \"" + gamePrefix.value_or("") +
                               "\": use 1 to " + std::to_string(kMaxPrefixLength) +
                               " letters, digits, \"_\" and \"-\".");
  }

  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) throw AssassinSQLException("Cannot create a database connection.");
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const std::string host = Config::getVanillaSetting("dbhost");
  const std::string port = Config::getVanillaSetting("dbport");
  const std::string name = Config::getVanillaSetting("dbname");
  const std::string user = Config::getVanillaSetting("dbuser");
  const std::string pass = Config::getVanillaSetting("dbpass");
  const unsigned portNumber = static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10));
  if (mysql_real_connect(conn, host.c_str(), user.c_str(), pass.c_str(), name.c_str(), portNumber,
                         nullptr, 0) == nullptr) {
    std::string message = mysql_error(conn);
    mysql_close(conn);
    throw AssassinSQLException(message);
  }
  connection = conn;
  // The declared references must not be enforced: tables are created and dropped
  // in an order that ignores them. Tools::escape writes backslash escapes, which
  // NO_BACKSLASH_ESCAPES would store literally; NO_AUTO_VALUE_ON_ZERO would store
  // a new row's key 0 as 0 instead of taking the next value.
  execute(
      "SET SESSION foreign_key_checks = 0, "
      "sql_mode = REPLACE(REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', ''), "
      "'NO_AUTO_VALUE_ON_ZERO', '')");
}

namespace {

std::vector<std::string> columnNames(MYSQL_RES* result) {
  const unsigned fieldCount = mysql_num_fields(result);
  std::vector<std::string> columns;
  columns.reserve(fieldCount);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  for (unsigned i = 0; i < fieldCount; ++i) columns.emplace_back(fields[i].name);
  return columns;
}

MYSQL_RES* run(const std::string& sql, bool streaming) {
  if (connection == nullptr) throw DatabaseNotConnectedException();
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
    throw AssassinSQLException(std::string(mysql_error(connection)));
  }
  MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
  if (result == nullptr && mysql_field_count(connection) != 0) {
    throw AssassinSQLException(std::string(mysql_error(connection)));
  }
  return result;
}

}  // namespace

ResultSet DatabaseBackend::query(const std::string& sql) {
  MYSQL_RES* result = run(sql, false);
  if (result == nullptr) return ResultSet();
  // The stored result stays alive as the cells' storage; only the row pointers
  // and lengths are gathered here.
  std::shared_ptr<const MYSQL_RES> owner(
      result, [](const MYSQL_RES* r) { mysql_free_result(const_cast<MYSQL_RES*>(r)); });
  const unsigned fieldCount = mysql_num_fields(result);
  const auto rowCount = static_cast<size_t>(mysql_num_rows(result));
  std::vector<const char* const*> rows;
  std::vector<uint32_t> lengths;
  rows.reserve(rowCount);
  lengths.reserve(rowCount * fieldCount);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* rowLengths = mysql_fetch_lengths(result);
    rows.push_back(row);
    for (unsigned i = 0; i < fieldCount; ++i)
      lengths.push_back(static_cast<uint32_t>(rowLengths[i]));
  }
  return ResultSet(columnNames(result), std::move(rows), std::move(lengths), std::move(owner));
}

void DatabaseBackend::execute(const std::string& sql) {
  // A statement that unexpectedly returns rows still has them read and dropped.
  if (MYSQL_RES* result = run(sql, false)) mysql_free_result(result);
  // The server counts the rows a statement inserted, deleted or really changed (an
  // update to the values a row holds already counts none); -1 for other statements.
  const auto affected = static_cast<int64_t>(mysql_affected_rows(connection));
  if (affected > 0) (inTransaction ? pendingChangedRows : changedRows) += affected;
}

ResultSet DatabaseBackend::queryStreaming(const std::string& sql) {
  MYSQL_RES* result = run(sql, true);
  if (result == nullptr) return ResultSet();
  // Freeing a streamed result reads and drops the rows not yet fetched, so the
  // connection is usable again whenever the result is closed or destroyed.
  std::shared_ptr<MYSQL_RES> owner(result, mysql_free_result);
  MYSQL* conn = connection;
  const unsigned fieldCount = mysql_num_fields(result);
  ResultSet::Fetch fetch = [result, conn, fieldCount](const char* const*& row,
                                                      std::vector<uint32_t>& lengths) {
    MYSQL_ROW next = mysql_fetch_row(result);
    if (next == nullptr) {
      if (mysql_errno(conn) != 0) throw AssassinSQLException(std::string(mysql_error(conn)));
      return false;
    }
    const unsigned long* rowLengths = mysql_fetch_lengths(result);
    lengths.assign(rowLengths, rowLengths + fieldCount);
    row = next;
    return true;
  };
  return ResultSet(columnNames(result), std::move(fetch), std::move(owner));
}

const std::optional<std::string>& DatabaseBackend::getPrefix() { return databasePrefix; }

namespace {

// Runs `body` between `start` and COMMIT with `flag` raised, rolling back when it
// throws.
void inside(const char* start, bool& flag, const std::function<void()>& body) {
  DatabaseBackend::execute(start);
  flag = true;
  try {
    body();
    flag = false;
    DatabaseBackend::execute("COMMIT");
  } catch (...) {
    flag = false;
    try {
      DatabaseBackend::execute("ROLLBACK");
    } catch (const AssassinSQLException&) {
      // A lost connection rolls back by itself; the first error is the one to report.
    }
    throw;
  }
}

}  // namespace

void DatabaseBackend::transaction(const std::function<void()>& body) {
  if (inSnapshot) throw AssassinSQLException("Cannot write while reading a snapshot.");
  if (inTransaction) {
    body();
    return;
  }
  pendingChangedRows = 0;
  try {
    inside("START TRANSACTION", inTransaction, body);
  } catch (...) {
    pendingChangedRows = 0;
    throw;
  }
  changedRows += pendingChangedRows;
  pendingChangedRows = 0;
}

void DatabaseBackend::readSnapshot(const std::function<void()>& body) {
  if (inTransaction) {
    throw AssassinSQLException("Cannot read a snapshot inside a transaction.");
  }
  if (inSnapshot) {
    body();
    return;
  }
  inside("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY", inSnapshot, body);
}

void DatabaseBackend::initTables() {
  const std::string& p = databasePrefix.value_or("");
  // Dropping only what exists lets a half-made game be re-created in full.
  for (const char* table : kTables) {
    try {
      execute("DROP TABLE IF EXISTS " + p + table);
    } catch (const AssassinSQLException&) {
      // The create below reports whatever is really wrong.
    }
  }
  for (const char* table : kTables) execute(createStatement(table, p));
}

bool DatabaseBackend::validateUser(const std::optional<std::string>& email,
                                   const std::optional<std::string>& password) {
  if (!email || email->empty() || !password || password->empty()) return false;
  try {
    // Compared as bytes: the table's collation would ignore case, trailing blanks
    // and accents, while players are told their password is case-sensitive.
    ResultSet rs = query("SELECT pid FROM " + databasePrefix.value_or("") +
                         "_players WHERE BINARY email = BINARY '" + Tools::escape(*email) +
                         "' AND BINARY password = BINARY '" + Tools::escape(*password) + "'");
    return rs.next();
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The players whose address is this one, matched as bytes as at log-in, so that a
// password is never set on a row whose address merely differs in case.
std::string whereEmailIs(const std::string& email) {
  return " WHERE BINARY email = BINARY '" + Tools::escape(email) + "'";
}

std::string playersTable() { return DatabaseBackend::getPrefix().value_or("") + "_players"; }

}  // namespace

bool DatabaseBackend::updateAuthenticationDetails(const std::string& email,
                                                  const std::string& password) {
  try {
    ResultSet rs = query("SELECT pid FROM " + playersTable() + whereEmailIs(email));
    if (!rs.next()) return false;
  } catch (const AssassinSQLException&) {
    return false;
  }
  pendingPasswords.emplace_back(email, password);
  return true;
}

void DatabaseBackend::writeAuthenticationDetails() {
  // Forgotten even when a write fails: the commit is rolled back whole and the
  // run ends, as with the records.
  const auto pending = std::move(pendingPasswords);
  pendingPasswords.clear();
  for (const auto& [email, password] : pending) {
    execute("UPDATE " + playersTable() + " SET password = '" + Tools::escape(password) + "'" +
            whereEmailIs(email));
  }
}

}  // namespace oxmere
