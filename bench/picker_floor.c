/* The floor of an event picker: the least a CGI program can do to show what the
 * umpire's add-participant page shows. bench/web.sh serves it beside the game's
 * umpire.cgi, one folder down, under the same rules. It starts the database client
 * as umpire.cgi does (OpenSSL without its configuration, cipher and digest tables
 * or error texts; the connection's port given before the library starts, so that
 * it looks none up in the system's services database; utf8mb4), connects to the
 * game's database (the settings of ../config.xml), checks the umpire's log-in as
 * every page does (the row the log-in token names, read by its key), reads every
 * row the page names (each event with a headline: its id, headline and time; every
 * participant and pseudonym; the assassins, and the players' names in name order),
 * keeping none of it, and writes the page the game's program gave for
 * add-participant (page.bin beside it, saved by bench/web_load.py). Its time is
 * TLS, Apache, the start of a small program, the server's reads of those rows and
 * the transfer of a page of that size: what is left when the program does nothing
 * else.
 * Its parts go back in headers, in milliseconds: X-Floor-Start-Ms (the client
 * library's start), X-Floor-Connect-Ms, X-Floor-Login-Ms (the log-in check's
 * read) and X-Rows-Read-Ms (the page's rows alone: the server's share). */
#include <fcntl.h>
#include <mysql.h>
#include <openssl/crypto.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The client library's default port: its archive defines it, its shared library
 * keeps it to itself (then the weak reference finds nothing), as in umpire.cgi. */
#pragma weak mysql_port

static char config[1 << 16];

/* The text of <property name="NAME">...</property>; "" when there is none. */
static const char* property(const char* name) {
  static char values[8][256];
  static int next;
  char* out = values[next++ % 8];
  char key[64];
  snprintf(key, sizeof key, "name=\"%s\">", name);
  const char* at = strstr(config, key);
  out[0] = '\0';
  if (at) {
    at += strlen(key);
    const char* end = strchr(at, '<');
    size_t n = end ? (size_t)(end - at) : 0;
    if (n >= sizeof values[0]) n = sizeof values[0] - 1;
    memcpy(out, at, n);
    out[n] = '\0';
  }
  return out;
}

static double milliseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void fail(const char* what) {
  printf("Status: 500\r\nContent-Type: text/plain\r\n\r\npicker floor: %s\n", what);
  exit(0);
}

static void rows(MYSQL* db, const char* sql) {
  if (mysql_query(db, sql)) fail(mysql_error(db));
  MYSQL_RES* result = mysql_use_result(db);
  if (!result) fail(mysql_error(db));
  while (mysql_fetch_row(result)) {
  }
  mysql_free_result(result);
}

/* The player row the log-in token names (authpw=<expiry>.<row id>.<signature>),
 * or 0 when the cookie carries none. */
static long tokenRow(void) {
  const char* cookie = getenv("HTTP_COOKIE");
  const char* token = cookie ? strstr(cookie, "authpw=") : NULL;
  if (!token) return 0;
  const char* dot = strchr(token, '.');
  if (!dot) return 0;
  char* end;
  long pid = strtol(dot + 1, &end, 10);
  return *end == '.' && pid > 0 ? pid : 0;
}

int main(void) {
  int fd = open("../config.xml", O_RDONLY);
  if (fd < 0) fail("no ../config.xml");
  ssize_t got = read(fd, config, sizeof config - 1);
  close(fd);
  config[got > 0 ? got : 0] = '\0';
  const unsigned port = (unsigned)atoi(property("dbport"));

  double t0 = milliseconds();
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                          OPENSSL_INIT_NO_ATEXIT,
                      NULL);
  if (&mysql_port != NULL && mysql_port == 0) mysql_port = port;
  MYSQL* db = mysql_init(NULL);
  if (!db) fail("no connection object");
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  double t1 = milliseconds();
  if (!mysql_real_connect(db, property("dbhost"), property("dbuser"), property("dbpass"),
                          property("dbname"), port, NULL, 0))
    fail(mysql_error(db));
  double t2 = milliseconds();
  char prefix[64], sql[512];
  snprintf(prefix, sizeof prefix, "%s", property("game_prefix"));
  /* The log-in check of every page: the row the token names, by its key; the
   * address's rows when it names none (a token of the earlier form). */
  long pid = tokenRow();
  if (pid)
    snprintf(sql, sizeof sql, "SELECT email, password FROM %s_players WHERE pid = %ld", prefix, pid);
  else
    snprintf(sql, sizeof sql, "SELECT password FROM %s_players WHERE BINARY email = BINARY '%s'",
             prefix, property("root-address"));
  rows(db, sql);
  double t3 = milliseconds();
  const char* shown[] = {
      "SELECT eid, headline, time FROM %s_events WHERE headline != ''",
      "SELECT psid, assassin, pseudonym FROM %s_pseudonyms",
      "SELECT eid, aid, psid, pindex FROM %s_eventparticipants",
      "SELECT aid, pid FROM %s_assassins",
      "SELECT pid, name FROM %s_players ORDER BY name",
  };
  for (size_t i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
    snprintf(sql, sizeof sql, shown[i], prefix);
    rows(db, sql);
  }
  double t4 = milliseconds();
  mysql_close(db);

  fd = open("page.bin", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("no page.bin");
  char* page = malloc((size_t)st.st_size);
  ssize_t size = page ? read(fd, page, (size_t)st.st_size) : -1;
  if (size < 0) fail("page.bin unreadable");
  printf("X-Floor-Start-Ms: %.2f\r\nX-Floor-Connect-Ms: %.2f\r\nX-Floor-Login-Ms: %.2f\r\n"
         "X-Rows-Read-Ms: %.2f\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n",
         t1 - t0, t2 - t1, t3 - t2, t4 - t3);
  fwrite(page, 1, (size_t)size, stdout);
  return 0;
}
