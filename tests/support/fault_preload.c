/* Preloaded (LD_PRELOAD) into a program under test to kill it, or to cut its
 * database connection, at a chosen step: what a crash, a kill -9 or a stopped
 * server does to a run, at a place the test picks instead of by chance. Programs
 * the run starts (xsltproc) do not inherit it.
 *
 *   VANTREL_FAULT_DIR=dir       file-system steps count only when they name a path
 *                               under dir (a mkostemp, mkdir, chmod, chown, link,
 *                               symlink, rename, unlink, rmdir or remove)
 *   VANTREL_FAULT_KILL_STEP=n   SIGKILL just before the n-th such step
 *   VANTREL_FAULT_LOG=file      each step appended as "n call path[ path2]", each
 *                               statement as "sql m <its first 100 bytes>"
 *   VANTREL_FAULT_SQL_CUT=n     the connection dies as the n-th statement is sent
 *   VANTREL_FAULT_NO_EXCHANGE=1 renameat2 with RENAME_EXCHANGE fails with EINVAL,
 *                               as on a file system that cannot exchange
 *   VANTREL_FAULT_COUNTS=file   at exit: "steps N" and "statements M" lines
 *   VANTREL_FAULT_WRITE_ZERO=s  write(2) to a file whose path holds s takes no
 *                               bytes and returns 0, as no real file does
 *   VANTREL_FAULT_SQL_PAUSE=text  each statement that begins with text is sent
 *                               VANTREL_FAULT_SQL_PAUSE_MS (default 300) later:
 *                               it widens the gap between a check and the write
 *                               it guards, so that runs started together meet there
 *   VANTREL_FAULT_SWAP_LINK=name:target  the first time a file called name under
 *                               dir is given to another owner (lchown, fchownat),
 *                               a symbolic link to target takes its place just
 *                               before: what the folder's owner could do meanwhile
 *
 * The connection is cut by shutting its socket down, so the real client library
 * meets a connection that the server has closed; the shared test server itself
 * keeps serving the tests that run beside this one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static char watched[PATH_MAX];
static long killStep;
static char logFile[PATH_MAX];
static long sqlCut;
static int noExchange;
static char countsFile[PATH_MAX];
static char writeZero[PATH_MAX];
static char pauseBefore[PATH_MAX];
static long pauseMs;
static char swapName[PATH_MAX];
static char swapTarget[PATH_MAX];
static int swapped;
static long steps;
static long statements;

static void copyEnv(char* to, const char* name) {
  const char* value = getenv(name);
  if (value) snprintf(to, PATH_MAX, "%s", value);
}

static long numberEnv(const char* name) {
  const char* value = getenv(name);
  return value ? atol(value) : 0;
}

__attribute__((constructor)) static void start(void) {
  copyEnv(watched, "VANTREL_FAULT_DIR");
  killStep = numberEnv("VANTREL_FAULT_KILL_STEP");
  copyEnv(logFile, "VANTREL_FAULT_LOG");
  sqlCut = numberEnv("VANTREL_FAULT_SQL_CUT");
  noExchange = numberEnv("VANTREL_FAULT_NO_EXCHANGE") != 0;
  copyEnv(countsFile, "VANTREL_FAULT_COUNTS");
  copyEnv(writeZero, "VANTREL_FAULT_WRITE_ZERO");
  copyEnv(pauseBefore, "VANTREL_FAULT_SQL_PAUSE");
  pauseMs = numberEnv("VANTREL_FAULT_SQL_PAUSE_MS");
  if (pauseMs <= 0) pauseMs = 300;
  char swap[PATH_MAX] = "";
  copyEnv(swap, "VANTREL_FAULT_SWAP_LINK");
  char* colon = strchr(swap, ':');
  if (colon) {
    *colon = 0;
    snprintf(swapName, sizeof swapName, "%s", swap);
    snprintf(swapTarget, sizeof swapTarget, "%s", colon + 1);
  }
  unsetenv("LD_PRELOAD");  // the run's own programs are not under test
}

__attribute__((destructor)) static void finish(void) {
  if (!countsFile[0]) return;
  FILE* out = fopen(countsFile, "w");
  if (!out) return;
  fprintf(out, "steps %ld\nstatements %ld\n", steps, statements);
  fclose(out);
}

/* The absolute form of `path`, relative to the folder open as `dirfd`. */
static void absolute(int dirfd, const char* path, char* out) {
  if (!path) {
    out[0] = 0;
    return;
  }
  if (path[0] == '/') {
    snprintf(out, PATH_MAX, "%s", path);
    return;
  }
  char base[PATH_MAX] = "";
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) base[0] = 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    base[n > 0 ? n : 0] = 0;
  }
  snprintf(out, PATH_MAX, "%s/%s", base, path);
}

static int under(const char* path) {
  size_t n = strlen(watched);
  return n > 0 && strncmp(path, watched, n) == 0 && (path[n] == '/' || path[n] == 0);
}

/* Counts a step that names these paths; the process dies here when it is the chosen one. */
static void step(const char* call, int dirfd1, const char* path1, int dirfd2, const char* path2) {
  char one[PATH_MAX], two[PATH_MAX];
  absolute(dirfd1, path1, one);
  absolute(dirfd2, path2, two);
  if (!under(one) && !(two[0] && under(two))) return;
  long n = __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST);
  if (logFile[0]) {
    int saved = errno;
    int fd = open(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dprintf(fd, "%ld %s %s%s%s\n", n, call, one, two[0] ? " " : "", two);
      close(fd);
    }
    errno = saved;
  }
  if (n == killStep) kill(getpid(), SIGKILL);
}

#define REAL(name)                      \
  static __typeof__(name)* real_##name; \
  if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
  REAL(rename);
  step("rename", AT_FDCWD, from, AT_FDCWD, to);
  return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  step("renameat", fromDir, from, toDir, to);
  return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  REAL(renameat2);
  step((flags & RENAME_EXCHANGE) ? "exchange" : "renameat2", fromDir, from, toDir, to);
  if (noExchange && (flags & RENAME_EXCHANGE)) {
    errno = EINVAL;
    return -1;
  }
  return real_renameat2(fromDir, from, toDir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  step("mkdir", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_mkdir(path, mode);
}

int rmdir(const char* path) {
  REAL(rmdir);
  step("rmdir", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_rmdir(path);
}

int unlink(const char* path) {
  REAL(unlink);
  step("unlink", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_unlink(path);
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  step("unlinkat", dir, path, AT_FDCWD, NULL);
  return real_unlinkat(dir, path, flags);
}

int remove(const char* path) {
  REAL(remove);
  step("remove", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_remove(path);
}

int link(const char* from, const char* to) {
  REAL(link);
  step("link", AT_FDCWD, from, AT_FDCWD, to);
  return real_link(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  REAL(linkat);
  step("linkat", fromDir, from, toDir, to);
  return real_linkat(fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* path) {
  REAL(symlink);
  step("symlink", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_symlink(target, path);
}

int chmod(const char* path, mode_t mode) {
  REAL(chmod);
  step("chmod", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_chmod(path, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
  REAL(chown);
  step("chown", AT_FDCWD, path, AT_FDCWD, NULL);
  return real_chown(path, owner, group);
}

/* VANTREL_FAULT_SWAP_LINK: the file about to change owner becomes a link. */
static void swapForLink(int dirfd, const char* path) {
  if (!swapName[0] || swapped) return;
  char full[PATH_MAX];
  absolute(dirfd, path, full);
  const char* name = strrchr(full, '/');
  if (!under(full) || strcmp(name ? name + 1 : full, swapName) != 0) return;
  swapped = 1;
  REAL(unlink);
  REAL(symlink);
  real_unlink(full);
  real_symlink(swapTarget, full);
}

int lchown(const char* path, uid_t owner, gid_t group) {
  REAL(lchown);
  swapForLink(AT_FDCWD, path);
  return real_lchown(path, owner, group);
}

int fchownat(int dir, const char* path, uid_t owner, gid_t group, int flags) {
  REAL(fchownat);
  swapForLink(dir, path);
  return real_fchownat(dir, path, owner, group, flags);
}

int mkostemp(char* pattern, int flags) {
  REAL(mkostemp);
  step("mkostemp", AT_FDCWD, pattern, AT_FDCWD, NULL);
  return real_mkostemp(pattern, flags);
}

ssize_t write(int fd, const void* data, size_t n) {
  REAL(write);
  if (writeZero[0] && n > 0) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = 0;
    if (strstr(path, writeZero)) return 0;
  }
  return real_write(fd, data, n);
}

/* Statements are caught where the client library hands them to the C library, so
 * that a program with the client library linked in (not interposable) is under
 * test as much as one that loads it: a COM_QUERY packet begins with its 3-byte
 * length, sequence number 0 and the command byte 3, then the statement. The first
 * send of a command always begins with its packet; a statement too long for the
 * client's buffer goes on in later sends, which begin inside the text. */
enum { kPacketHeader = 4, kComQuery = 3 };

ssize_t send(int fd, const void* data, size_t n, int flags) {
  REAL(send);
  const unsigned char* packet = data;
  if (n <= kPacketHeader || packet[3] != 0 || packet[kPacketHeader] != kComQuery)
    return real_send(fd, data, n, flags);
  size_t length = (size_t)packet[0] | (size_t)packet[1] << 8 | (size_t)packet[2] << 16;
  if (length == 0) return real_send(fd, data, n, flags);
  length -= 1; /* the command byte */
  const char* query = (const char*)packet + kPacketHeader + 1;
  size_t here = n - kPacketHeader - 1;
  if (here > length) here = length;
  long count = __atomic_add_fetch(&statements, 1, __ATOMIC_SEQ_CST);
  if (logFile[0]) {
    int saved = errno;
    int log = open(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
      char text[101];
      size_t take = here < 100 ? here : 100;
      memcpy(text, query, take);
      text[take] = 0;
      for (size_t i = 0; i < take; i++)
        if (text[i] == '\n') text[i] = ' ';
      dprintf(log, "sql %ld %s\n", count, text);
      close(log);
    }
    errno = saved;
  }
  if (count == sqlCut) shutdown(fd, SHUT_RDWR);
  size_t pauseLength = strlen(pauseBefore);
  if (pauseLength > 0 && here >= pauseLength && memcmp(query, pauseBefore, pauseLength) == 0)
    usleep((useconds_t)(pauseMs * 1000));
  return real_send(fd, data, n, flags);
}
