#include "store/DatabaseBackend.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <openssl/crypto.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>

#include "base/AsciiCase.h"
#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/DatabaseNotConnectedException.h"
#include "exceptions/UnknownDatabaseTypeException.h"
#include "store/ColumnWidths.h"
#include "xml/Config.h"

// The client library's default port. Its archive defines it; its shared library
// keeps it to itself, and then the weak reference finds nothing.
#pragma weak mysql_port

namespace oxmere {

std::optional<std::string> DatabaseBackend::databasePrefix;
bool DatabaseBackend::inTransaction = false;
bool DatabaseBackend::writingEnded = false;
bool DatabaseBackend::inSnapshot = false;
int64_t DatabaseBackend::changedRows = 0;
int64_t DatabaseBackend::pendingChangedRows = 0;
std::vector<std::pair<std::string, std::string>> DatabaseBackend::pendingPasswords;
std::vector<std::function<void()>> DatabaseBackend::committedActions;
std::vector<std::pair<std::string, std::function<void()>>> DatabaseBackend::commitChecks;

namespace {

MYSQL* connection = nullptr;

// Bookkeeping for failure(), storedAny() and outcomeUnknown().
unsigned firstFailure = 0;        // the error number of the first failed statement
bool writeInTransaction = false;  // a write ran in the open transaction
bool committedWrite = false;      // a write has been committed
bool unknownOutcome = false;      // a commit's answer was lost: it may have been stored
int64_t writeStatements = 0;      // statements sent that change rows or tables (writesSent)
// Run once before the next write statement (beforeFirstWrite).
std::function<void()> firstWriteHook;
// The opening statement of the transaction just begun, until it is sent with the
// first statement inside it: a transaction that runs none (a commit with nothing
// left to write) asks nothing of the server, so it cannot fail after the changes
// a command has stored itself.
const char* unsentStart = nullptr;

void noteFailure(unsigned number) {
  if (firstFailure == 0) firstFailure = number;
}

// Statements that change rows or tables; the rest (reads, SET, the transaction's
// own statements) store nothing.
bool isWrite(const std::string& sql) {
  const size_t start = sql.find_first_not_of(" \t\n(");
  if (start == std::string::npos) return false;
  const std::string word =
      asciiLower(sql.substr(start, sql.find_first_of(" \t\n(", start) - start));
  for (const char* write :
       {"insert", "update", "delete", "replace", "create", "drop", "alter", "truncate"})
    if (word == write) return true;
  return false;
}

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

// The client library starts OpenSSL for connections over TLS, which this one
// never is: it reads the system's OpenSSL configuration (TLS defaults) and
// registers every cipher and digest under its name, a fifth of a bare web
// request. Started first without them, OpenSSL does neither; the game's own
// signature (an HMAC of the default provider) fetches its one algorithm when a
// request needs it. Nor does it load the texts of its error codes, which nothing
// here shows (a fifth of what was left of a logged-in request), or free all it
// holds at exit, which the process's end does.
// The client library's start also looks up a default port, for connections that
// name none, in the system's services database, which probes the file system for
// name-service modules (0.2 to 0.5 ms at every start); a connection that names
// its port gives it that one instead, where the library lets it.
void startClientLibrary(unsigned port) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                          OPENSSL_INIT_NO_ATEXIT,
                      nullptr);
  if (port != 0 && &mysql_port != nullptr && mysql_port == 0) mysql_port = port;
}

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

  const std::string host = Config::getVanillaSetting("dbhost");
  const std::string port = Config::getVanillaSetting("dbport");
  const std::string name = Config::getVanillaSetting("dbname");
  const std::string user = Config::getVanillaSetting("dbuser");
  const std::string pass = Config::getVanillaSetting("dbpass");
  const unsigned portNumber = static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10));
  startClientLibrary(portNumber);
  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) throw AssassinSQLException("Cannot create a database connection.");
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(conn, host.c_str(), user.c_str(), pass.c_str(), name.c_str(), portNumber,
                         nullptr, 0) == nullptr) {
    noteFailure(mysql_errno(conn));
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

MYSQL_RES* run(const std::string& sql, bool streaming, bool inTransaction) {
  if (connection == nullptr) throw DatabaseNotConnectedException();
  if (unsentStart != nullptr) {
    const std::string start = unsentStart;
    unsentStart = nullptr;
    if (MYSQL_RES* none = run(start, false, false)) mysql_free_result(none);
  }
  const bool write = isWrite(sql);
  if (write) ++writeStatements;
  if (firstWriteHook && write) {
    // Dropped before it runs: one that throws is not run again by the rollback.
    const std::function<void()> hook = std::move(firstWriteHook);
    firstWriteHook = nullptr;
    hook();
  }
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
    const unsigned number = mysql_errno(connection);
    noteFailure(number);
    // The client library's own errors mean the connection went: the server may
    // have carried out a commit (or a write that commits itself) and lost only
    // its answer. A server's error is an answer: nothing was stored.
    const bool commits = sql == "COMMIT" ? writeInTransaction : !inTransaction && write;
    if (commits && number >= CR_MIN_ERROR && number <= CR_MAX_ERROR) unknownOutcome = true;
    throw AssassinSQLException(std::string(mysql_error(connection)));
  }
  MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
  if (result == nullptr && mysql_field_count(connection) != 0) {
    noteFailure(mysql_errno(connection));
    throw AssassinSQLException(std::string(mysql_error(connection)));
  }
  if (write) (inTransaction ? writeInTransaction : committedWrite) = true;
  return result;
}

}  // namespace

ResultSet DatabaseBackend::query(const std::string& sql) {
  MYSQL_RES* result = run(sql, false, inTransaction);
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
  if (MYSQL_RES* result = run(sql, false, inTransaction)) mysql_free_result(result);
  // The server counts the rows a statement inserted, deleted or really changed (an
  // update to the values a row holds already counts none); -1 for other statements.
  const auto affected = static_cast<int64_t>(mysql_affected_rows(connection));
  if (affected > 0) (inTransaction ? pendingChangedRows : changedRows) += affected;
}

namespace {

// A streamed result and the connection it came over. Freeing the result reads and
// drops the rows not yet fetched, so the connection is usable again whenever the
// result is closed or destroyed.
struct Streamed {
  Streamed(MYSQL_RES* result, MYSQL* conn) : result(result), conn(conn) {}
  ~Streamed() { mysql_free_result(result); }
  Streamed(const Streamed&) = delete;
  Streamed& operator=(const Streamed&) = delete;
  MYSQL_RES* result;
  MYSQL* conn;
};

bool fetchStreamed(void* context, const char* const*& row, const unsigned long*& lengths) {
  auto* streamed = static_cast<Streamed*>(context);
  MYSQL_ROW next = mysql_fetch_row(streamed->result);
  if (next == nullptr) {
    if (mysql_errno(streamed->conn) != 0) {
      noteFailure(mysql_errno(streamed->conn));
      throw AssassinSQLException(std::string(mysql_error(streamed->conn)));
    }
    return false;
  }
  lengths = mysql_fetch_lengths(streamed->result);
  row = next;
  return true;
}

}  // namespace

ResultSet DatabaseBackend::queryStreaming(const std::string& sql) {
  MYSQL_RES* result = run(sql, true, inTransaction);
  if (result == nullptr) return ResultSet();
  auto owner = std::make_shared<Streamed>(result, connection);
  void* context = owner.get();
  return ResultSet(columnNames(result), &fetchStreamed, context, std::move(owner));
}

int64_t DatabaseBackend::writesSent() { return writeStatements; }

void DatabaseBackend::beforeFirstWrite(std::function<void()> hook) {
  firstWriteHook = std::move(hook);
}

const std::optional<std::string>& DatabaseBackend::getPrefix() { return databasePrefix; }

namespace {

// Runs `body` between `start` and COMMIT with `flag` raised, rolling back when it
// throws. `start` goes with the body's first statement; a body that runs none
// sends neither it nor the COMMIT.
void inside(const char* start, bool& flag, const std::function<void()>& body) {
  unsentStart = start;
  flag = true;
  writeInTransaction = false;
  try {
    body();
    flag = false;
    if (unsentStart != nullptr) {
      unsentStart = nullptr;
      return;
    }
    DatabaseBackend::execute("COMMIT");
    if (writeInTransaction) committedWrite = true;
    writeInTransaction = false;
  } catch (...) {
    flag = false;
    writeInTransaction = false;
    const bool sent = unsentStart == nullptr;
    unsentStart = nullptr;
    if (sent) {
      try {
        DatabaseBackend::execute("ROLLBACK");
      } catch (const AssassinSQLException&) {
        // A lost connection rolls back by itself; the first error is the one to report.
      }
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

namespace {

std::string playersTable() { return DatabaseBackend::getPrefix().value_or("") + "_players"; }

// Every player row whose address is `email` but for the case of letters (a few
// more, as the server folds case its own way; the caller compares exactly), as
// (pid, stored address, password) in id order.
struct PlayerLogin {
  int pid;
  std::string email;
  std::optional<std::string> password;
};
std::vector<PlayerLogin> playersWithAddress(const std::string& email) {
  // BINARY after LOWER: the collation would also take accents and trailing blanks
  // as the same; the server's lower case of equal-but-for-case texts is equal.
  ResultSet rs = DatabaseBackend::query("SELECT pid, email, password FROM " + playersTable() +
                                        " WHERE BINARY LOWER(email) = BINARY LOWER('" +
                                        Tools::escape(email) + "') ORDER BY pid");
  std::vector<PlayerLogin> rows;
  const std::string wanted = asciiLower(email);
  while (rs.next()) {
    std::string stored = rs.getString("email").value_or("");
    if (asciiLower(stored) != wanted) continue;
    rows.push_back({rs.getInt("pid"), std::move(stored), rs.getString("password")});
  }
  return rows;
}

}  // namespace

std::vector<std::pair<int, std::string>> DatabaseBackend::addressHolders(
    const std::string& email) {
  std::vector<std::pair<int, std::string>> rows;
  for (PlayerLogin& row : playersWithAddress(email))
    rows.emplace_back(row.pid, std::move(row.email));
  return rows;
}

bool DatabaseBackend::validateUser(const std::optional<std::string>& email,
                                   const std::optional<std::string>& password) {
  try {
    return matchUser(email, password).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::pair<int, std::string>> DatabaseBackend::matchUser(
    const std::optional<std::string>& email, const std::optional<std::string>& password) {
  if (!email || email->empty() || !password || password->empty()) return std::nullopt;
  // The password compared as bytes: players are told it is case-sensitive. An
  // address that exists takes no longer to refuse than one that does not: the same
  // statement runs, and the rows it finds are compared in memory.
  std::optional<std::pair<int, std::string>> found;
  for (PlayerLogin& row : playersWithAddress(*email)) {
    if (row.password != *password) continue;
    if (row.email == *email) return std::make_pair(row.pid, std::move(row.email));
    if (!found) found.emplace(row.pid, std::move(row.email));
  }
  return found;
}

std::optional<std::string> DatabaseBackend::storedAddress(const std::string& email) {
  std::optional<std::string> found;
  for (const PlayerLogin& row : playersWithAddress(email)) {
    if (row.email == email) return email;
    // Two addresses that differ in case alone may be two people: neither is meant.
    if (found && *found != row.email) return std::nullopt;
    found = row.email;
  }
  return found;
}

bool DatabaseBackend::updateAuthenticationDetails(const std::string& email,
                                                  const std::string& password) {
  std::optional<std::string> stored;
  try {
    stored = storedAddress(email);
  } catch (const AssassinSQLException&) {
    return false;
  }
  if (!stored) return false;
  pendingPasswords.emplace_back(*stored, password);
  return true;
}

void DatabaseBackend::writeAuthenticationDetails() {
  // Forgotten even when a write fails: the commit is rolled back whole and the
  // run ends, as with the records.
  const auto pending = std::move(pendingPasswords);
  pendingPasswords.clear();
  for (const auto& change : pending) widths::require("Password", change.second, widths::kPassword);
  for (const auto& [email, password] : pending) {
    // Matched as bytes: the address is the one stored, found when the change was made.
    execute("UPDATE " + playersTable() + " SET password = '" + Tools::escape(password) +
            "' WHERE BINARY email = BINARY '" + Tools::escape(email) + "'");
  }
}

void DatabaseBackend::whenCommitted(std::function<void()> action) {
  committedActions.push_back(std::move(action));
}

void DatabaseBackend::checkAtCommit(const std::string& lock, std::function<void()> check) {
  commitChecks.emplace_back(lock, std::move(check));
}

void DatabaseBackend::withCommitChecks(const std::function<void()>& commit) {
  const auto checks = std::move(commitChecks);
  commitChecks.clear();
  // Taken in the order of their names, so two runs that need the same two locks
  // never hold one each while they wait for the other.
  std::set<std::string> names;
  for (const auto& [lock, check] : checks) names.insert(databasePrefix.value_or("") + "_" + lock);
  std::vector<std::string> held;
  const auto letGo = [&held] {
    for (const std::string& name : held) {
      try {
        query("SELECT RELEASE_LOCK('" + Tools::escape(name) + "')");
      } catch (const AssassinSQLException&) {
        // A lost connection has let it go already.
      }
    }
  };
  try {
    for (const std::string& name : names) {
      ResultSet taken = query("SELECT GET_LOCK('" + Tools::escape(name) + "', 60)");
      if (!taken.next() || taken.getInt(1) != 1) {
        noteFailure(ER_LOCK_WAIT_TIMEOUT);
        throw AssassinSQLException("Another run held the lock " + name +
                                   " for a minute; nothing was written.");
      }
      held.push_back(name);
    }
    for (const auto& [lock, check] : checks) check();
    commit();
  } catch (...) {
    letGo();
    throw;
  }
  letGo();
}

DatabaseBackend::Failure DatabaseBackend::failure() {
  switch (firstFailure) {
    case 0:
      return Failure::kNone;
    case ER_CON_COUNT_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_ERROR:
    case ER_BAD_DB_ERROR:
    case ER_SERVER_SHUTDOWN:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
    case ER_OPTION_PREVENTS_STATEMENT:  // a server set read-only
    case ER_QUERY_INTERRUPTED:
    case ER_CONNECTION_KILLED:
      return Failure::kUnavailable;
    case ER_DATA_TOO_LONG:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:  // "Incorrect string value"
    case ER_WARN_DATA_OUT_OF_RANGE:
    case WARN_DATA_TRUNCATED:
    case ER_TRUNCATED_WRONG_VALUE:
      return Failure::kRefusedValue;
    default:
      // The client library's own errors: no connection, or it was lost.
      if (firstFailure >= CR_MIN_ERROR && firstFailure <= CR_MAX_ERROR)
        return Failure::kUnavailable;
      return Failure::kOther;
  }
}

bool DatabaseBackend::storedAny() { return committedWrite || unknownOutcome; }

bool DatabaseBackend::outcomeUnknown() { return unknownOutcome; }

}  // namespace oxmere
