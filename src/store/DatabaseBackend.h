// The process's one database connection and the game's table prefix. Every SQL
// statement of the system runs through query(), queryStreaming() or execute(); commitAll()
// writes every record class in the one order that keeps rows from referring to
// unstored ids.
// Class-level state only: set by init() once per process, never closed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/ResultSet.h"

namespace oxmere {

class DatabaseBackend {
 public:
  DatabaseBackend() = delete;

  // Reads the "vanilla" connection settings, sets the prefix, checks the type and
  // connects. UnknownDatabaseTypeException unless "dbtype" is exactly "mysql";
  // AssassinSQLException for a bad prefix or a failed connection.
  static void init();
  // DatabaseNotConnectedException before init; AssassinSQLException on failure.
  static ResultSet query(const std::string& sql);
  // The same, the rows read from the server as the caller steps through them:
  // nothing is copied, but no other statement may run until the result has been
  // read to its end or closed. For the large whole-table reads.
  static ResultSet queryStreaming(const std::string& sql);
  // A statement that returns no rows (insert, update, delete, create, lock): run,
  // nothing kept. Fails as query does.
  static void execute(const std::string& sql);
  // The table prefix ("game_prefix" with "-" as "_"); absent before init.
  static const std::optional<std::string>& getPrefix();
  // Drops the game's seven tables that exist and creates them afresh.
  static void initTables();
  // Pseudonyms, players, assassins, events, reports, state changes, in that order,
  // in one transaction: a failure rolls back every row of the commit and passes on,
  // leaving the records in memory as if written, so the run must end then.
  // It names the record classes, so it is defined in records/CommitOrder.cc.
  static void commitAll();
  // For a command whose result is in place outside the database by now (a page set
  // switched in): commits as commitAll does, but a failure comes back as its message
  // instead of passing on; either way it ends the run's writing: every later
  // commitAll of the process stores nothing and succeeds, so the road reports the
  // command's result.
  // It names the record classes too, so it is defined in records/CommitOrder.cc.
  static std::optional<std::string> commitAllAfterResult();
  // Runs `check` at the start of the next commitAll, before anything is written,
  // while this process holds the game's named lock `lock` (a word): every run that
  // checks under the same name waits for the others' commits to end, so a check
  // sees what they stored. A check that throws ends the commit with nothing
  // written. The locks are let go when the commit ends, or with the connection.
  static void checkAtCommit(const std::string& lock, std::function<void()> check);
  // Runs `body` in one InnoDB transaction: committed when it returns, rolled back
  // whole when it throws (the error passes on). Inside another one it simply runs,
  // so the outer transaction decides. Refused inside readSnapshot, which is read only.
  // The transaction begins with the body's first statement: a body that sends none
  // (a commit with nothing to write) sends the server nothing, and cannot fail.
  static void transaction(const std::function<void()>& body);
  // Runs `body` in one read-only transaction over a consistent snapshot: each of its
  // statements sees the tables as they were when it began, so another run's commit
  // is seen whole or not at all, and no lock holds up a writer. Inside another
  // snapshot it simply runs. Refused inside transaction(): starting it there would
  // commit that transaction early. AssassinSQLException when refused.
  static void readSnapshot(const std::function<void()>& body);
  // Runs `hook` once, just before the next statement that changes rows or tables
  // is sent; a run that writes nothing never calls it. A hook that throws stops
  // that statement (and rolls back the transaction it was in), so nothing of the
  // run is stored. nullptr drops a hook not yet run. The web program lists a
  // form's one-time mark here, so that a mark that cannot be listed stores nothing.
  static void beforeFirstWrite(std::function<void()> hook);
  // How often this process has inserted, deleted or changed a row and committed it
  // (an update that leaves a row as it was counts nothing; rows of a transaction
  // count once it commits). The web program takes a form as acted on once its post
  // changed a row.
  static int64_t rowsChanged() { return changedRows; }
  // How many statements that change rows or tables this process has sent, whether
  // they changed any or not: rows a listing kept from earlier are the table's only
  // while this has not moved.
  static int64_t writesSent();
  // Whether a player row has this address, its ASCII letters in either case, and
  // exactly this password (compared as bytes); false on any error.
  static bool validateUser(const std::optional<std::string>& email,
                           const std::optional<std::string>& password);
  // The id and the address as stored of the player row validateUser accepts,
  // nullopt when it accepts none. Of two rows that both fit, the one whose address
  // is the very text given wins, else the one with the lowest id. A database error
  // passes on, so a log-in can tell a server that is down from a wrong password.
  static std::optional<std::pair<int, std::string>> matchUser(
      const std::optional<std::string>& email, const std::optional<std::string>& password);
  // The id and address of every player row whose address is `email` but for the
  // case of its ASCII letters, ids ascending.
  static std::vector<std::pair<int, std::string>> addressHolders(const std::string& email);
  // The address as stored that `email` names: itself when a row holds exactly it,
  // else the one address the rows hold that differs from it in ASCII case alone;
  // nullopt when there is none, or several that differ from each other only so.
  static std::optional<std::string> storedAddress(const std::string& email);
  // Sets the password of every player row with the address storedAddress finds;
  // false when there is none. The rows change at the next commitAll, in its
  // transaction: a password is stored together with what the same command records
  // about it (the flag that mails it to the player), or not at all, whenever the
  // run is cut short.
  static bool updateAuthenticationDetails(const std::string& email, const std::string& password);
  // Writes the passwords updateAuthenticationDetails holds, in the order given, and
  // forgets them; commitAll calls it after the players. InputException, before
  // anything is written, for a password longer than its column.
  static void writeAuthenticationDetails();

  // Runs `action` once the next commitAll has committed (the console's success
  // lines); dropped unrun when that commit fails.
  static void whenCommitted(std::function<void()> action);

  // What the first failing statement of this process (the connection included)
  // says about the database, for an error page that must tell a user whether to
  // try again later or change what they sent.
  enum class Failure {
    kNone,          // nothing failed
    kUnavailable,   // the server cannot be reached or used now: try again later
    kRefusedValue,  // a value did not fit its column (too long, not valid text)
    kOther,         // any other statement error
  };
  static Failure failure();
  // Whether this process has committed any write, or may have (outcomeUnknown).
  static bool storedAny();
  // Whether the connection was lost as a write was committed: the server may
  // have stored it and lost only its answer, so whoever asked must look.
  static bool outcomeUnknown();

 private:
  // Address and password of each change not yet written, in the order made.
  static std::vector<std::pair<std::string, std::string>> pendingPasswords;
  // Run by commitAll once it has committed.
  static std::vector<std::function<void()>> committedActions;
  // Run by commitAll before it writes, each under its lock: (lock, check).
  static std::vector<std::pair<std::string, std::function<void()>>> commitChecks;
  // Takes the locks of commitChecks, runs the checks, then `commit`, and lets the
  // locks go.
  static void withCommitChecks(const std::function<void()>& commit);
  static std::optional<std::string> databasePrefix;
  // Set by commitAllAfterResult: nothing more of the run is written.
  static bool writingEnded;
  static bool inTransaction;
  // Rows changed: committed, and inside the open transaction.
  static int64_t changedRows;
  static int64_t pendingChangedRows;
  static bool inSnapshot;
};

}  // namespace oxmere
