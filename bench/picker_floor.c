/* The floor of an event picker: the least a CGI program can do to show what the
 * umpire's add-participant page shows. bench/web.sh serves it beside the game's
 * umpire.cgi, one folder down, under the same rules. It connects to the game's
 * database (the settings of ../config.xml), checks the umpire's log-in as every
 * page does, reads every row the page names (each event with a headline: its id,
 * headline and time; every participant, pseudonym and player's name; the
 * assassins, and the players in name order), keeping none of it, and writes the
 * page the game's program gave for add-participant (page.bin beside it, saved by
 * bench/web_load.py). Its time is TLS, Apache, the start of a small program, the
 * server's reads of those rows and the transfer of a page of that size: what is
 * left when the program does nothing else. The time from its connecting to its
 * last row read goes back in the header X-Rows-Read-Ms: the server's share. */
#include <fcntl.h>
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

int main(void) {
  int fd = open("../config.xml", O_RDONLY);
  if (fd < 0) fail("no ../config.xml");
  ssize_t got = read(fd, config, sizeof config - 1);
  close(fd);
  config[got > 0 ? got : 0] = '\0';

  double start = milliseconds();
  MYSQL* db = mysql_init(NULL);
  if (!mysql_real_connect(db, property("dbhost"), property("dbuser"), property("dbpass"),
                          property("dbname"), (unsigned)atoi(property("dbport")), NULL, 0))
    fail(mysql_error(db));
  char prefix[64], sql[512];
  snprintf(prefix, sizeof prefix, "%s", property("game_prefix"));
  /* The log-in check of every page (the address is the benchmark's own). */
  snprintf(sql, sizeof sql, "SELECT password FROM %s_players WHERE BINARY email = BINARY '%s'",
           prefix, property("root-address"));
  rows(db, sql);
  const char* shown[] = {
      "SELECT eid, headline, time FROM %s_events WHERE headline != ''",
      "SELECT psid, assassin, pseudonym FROM %s_pseudonyms",
      "SELECT eid, aid, psid, pindex FROM %s_eventparticipants",
      "SELECT pid, name FROM %s_players",
      "SELECT aid, pid FROM %s_assassins",
      "SELECT pid FROM %s_players ORDER BY name",
  };
  for (size_t i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
    snprintf(sql, sizeof sql, shown[i], prefix);
    rows(db, sql);
  }
  mysql_close(db);
  double rows_read = milliseconds() - start;

  fd = open("page.bin", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("no page.bin");
  char* page = malloc((size_t)st.st_size);
  ssize_t size = page ? read(fd, page, (size_t)st.st_size) : -1;
  if (size < 0) fail("page.bin unreadable");
  printf("X-Rows-Read-Ms: %.2f\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n", rows_read);
  fwrite(page, 1, (size_t)size, stdout);
  return 0;
}
