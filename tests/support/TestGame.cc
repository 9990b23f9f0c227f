/*
 * Gives each test process its own game on the shared MariaDB server and runs programs as child
 * processes. The server's parameters are read once from the `db.env` file in the folder named by
 * `VANTREL_TEST_DB_DIR`. `GameTest::SetUp` then chains the helpers: unique prefix, fresh folder,
 * written `config.xml`, and initialisation of the config and backend. `sqlOutsideProcess` goes
 * through `runProgram`, which feeds standard input and collects output and errors in one poll
 * loop.
 */
#include "support/TestGame.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/Tools.h"
#include "store/DatabaseBackend.h"
#include "xml/Config.h"

extern char** environ;

namespace testsupport {

namespace {

// Each line is split at its first '=', so "DB_PASSWORD=a=b" gives the password "a=b". Lines
// without '=' and unknown keys are skipped. A port that is missing or not a number (`atoi` gives
// 0) makes the whole result absent.
std::optional<DbParams> loadParams() {
  const char* dir = std::getenv("VANTREL_TEST_DB_DIR");
  if (dir == nullptr) return std::nullopt;
  std::ifstream in(std::string(dir) + "/db.env");
  if (!in) return std::nullopt;
  DbParams p;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "DB_HOST") p.host = value;
    if (key == "DB_PORT") p.port = std::atoi(value.c_str());
    if (key == "DB_SOCKET") p.socket = value;
    if (key == "DB_USER") p.user = value;
    if (key == "DB_PASSWORD") p.password = value;
    if (key == "DB_NAME") p.database = value;
  }
  if (p.port == 0) return std::nullopt;
  return p;
}

// Any non-empty value except exactly "false" counts as CI, so "0" counts too.
bool underCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// A prefix unique to this test process and call.
std::string uniquePrefix() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "t";
  std::string clean;
  for (char c : name) clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // The name is cut to 12 characters; the pid and the counter keep the prefix unique. Example: pid
  // 4242, first call, test Db.Reads gives "t4242_0_Db_Reads".
  if (clean.size() > 12) clean = clean.substr(0, 12);
  return "t" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + clean;
}

}  // namespace

std::optional<DbParams> testDatabase() {
  // The static local is filled on the first call only, so later changes to `db.env` are not seen
  // by this process.
  static const std::optional<DbParams> params = loadParams();
  return params;
}

std::string makeTempDir(const std::string& tag) {
  std::string base = std::string(VANTREL_BINARY_DIR) + "/tmp";
  // The result is ignored because the folder usually exists already; a real failure shows up in
  // `mkdtemp` below.
  mkdir(base.c_str(), 0755);
  std::string clean;
  for (char c : tag) clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::string templ = base + "/" + clean + ".XXXXXX";
  // `mkdtemp` replaces the XXXXXX in place, so it needs a writable, null-terminated buffer rather
  // than the string's own data.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
  return buf.data();
}

std::string xmlText(const std::string& text) { return oxmere::Tools::escapeWhole(text); }

std::string writeGameConfig(const std::string& dir, const std::string& gamePrefix,
                            const std::map<std::string, std::string>& vanilla,
                            const std::string& extraXml) {
  const auto db = testDatabase();
  // Without a database, fixed fallback values still give a complete config file.
  std::map<std::string, std::string> props = {
      {"dbtype", "mysql"},
      {"dbhost", db ? db->host : "127.0.0.1"},
      {"dbport", db ? std::to_string(db->port) : "1"},
      {"dbname", db ? db->database : "none"},
      {"dbuser", db ? db->user : "none"},
      {"dbpass", db ? db->password : ""},
      {"game_prefix", gamePrefix},
      {"game-start-date", "1-1-2004 0:00:00"},
      {"default-headline", "[P1] killed [P2]"},
      {"from-address", "umpire@example.org"},
      {"email-subject", "The Ketterby"},
      {"root-address", "umpire@example.org"},
      {"path-to-pages", dir + "/"},
      {"news-page-name", "news"},
      {"updates-page-name", "updates"},
      {"headlines-page-name", "headlines"},
      {"xsl-file", dir + "/page.xsl"},
      {"admin-xsl-file", dir + "/admin.xsl"},
      {"cgiurl", "http://localhost/umpire.cgi"},
  };
  // Given properties overwrite the defaults of the same name; `std::map` writes all properties
  // sorted by name.
  for (const auto& [k, v] : vanilla) props[k] = v;
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<game>\n"
      << "  <plugin name=\"vanilla\" class=\"oxmere.Vanilla\">\n";
  for (const auto& [k, v] : props) {
    xml << "    <property name=\"" << xmlText(k) << "\">" << xmlText(v) << "</property>\n";
  }
  xml << "  </plugin>\n" << extraXml << "\n</game>\n";
  const std::string path = dir + "/config.xml";
  std::ofstream out(path);
  out << xml.str();
  return path;
}

std::string sqlOutsideProcess(const std::string& sql) {
  const auto db = testDatabase();
  if (!db) throw std::runtime_error("no test database");
  // `--no-defaults` ignores option files, and `-N -B` give tab-separated rows without column
  // names. The password is joined to `-p` as one word.
  ProgramResult r = runProgram({"mariadb", "--no-defaults", "--protocol=tcp", "-h", db->host, "-P",
                                std::to_string(db->port), "-u", db->user, "-p" + db->password, "-N",
                                "-B", db->database, "-e", sql});
  if (r.status != 0) throw std::runtime_error("mariadb client failed: " + r.err);
  return r.out;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& env, const std::string& cwd) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec: a program started at the same time from another thread must not
  // inherit these ends, or this program's input never ends while that one runs.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The `dup2` copies do not carry close-on-exec, so they survive `execvp`, while the original
    // ends are closed next.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // A failed `chdir` exits with 126 and a failed exec with 127, before any environment or
    // program change.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  // Empty input closes standard input at once, so the child sees end of input. Otherwise writes
  // are non-blocking, so a full pipe never stalls reading the child's output.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  char buf[65536];
  // Output and errors are read in the same loop so that neither pipe fills and blocks the child.
  // The loop ends only when both reach end of file.
  while (outFd >= 0 || errFd >= 0) {
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == inFd) {
        const ssize_t n = write(inFd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // Standard input is closed after the last byte or a write error, for example when the
        // child has already exited.
        if (n < 0 || written >= input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      const ssize_t n = read(p.fd, buf, sizeof buf);
      // A read of 0 (end of file) or an error closes that stream and drops it from the poll set.
      if (n <= 0) {
        close(p.fd);
        (p.fd == outFd ? outFd : errFd) = -1;
      } else {
        (p.fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  // `waitpid` is retried after EINTR.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports 128 plus its number: SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string builtProgram(const std::string& name) {
  return std::string(VANTREL_BINARY_DIR) + "/" + name;
}

void GameTest::SetUp() {
  if (!testDatabase()) {
    const char* msg =
        "\n*** NO TEST DATABASE: the MariaDB harness could not be started (run the tests "
        "through ctest, which starts it; see build/testdb/error.log). SKIPPING. ***\n";
    // Under CI, `FAIL()` ends `SetUp` here; elsewhere the message goes to stderr and the test is
    // skipped.
    if (underCI()) FAIL() << msg;
    std::fprintf(stderr, "%s", msg);
    GTEST_SKIP() << msg;
  }
  gamePrefix = uniquePrefix();
  gameDir = makeTempDir(gamePrefix);
  configPath = writeGameConfig(gameDir, gamePrefix, vanillaProperties(), extraConfigXml());
  // The config is initialised from the written file before the backend, and the tables are created
  // last.
  oxmere::Config::init(configPath);
  oxmere::DatabaseBackend::init();
  oxmere::DatabaseBackend::initTables();
}

}  // namespace testsupport
