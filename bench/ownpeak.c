/* Preloaded into each timed program by bench/run.sh: at exit it writes the
 * process's own peak resident set in kB, its children left out, to the file that
 * OWNPEAK_FILE names. GNU time reports the larger of a process and its children,
 * which for generate-pages is xsltproc's. Only the first process that loads it
 * writes, so what the timed program starts (xsltproc) leaves the file alone: the
 * first one files its process id in OWNPEAK_PID, which an exec keeps. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static int mine;

__attribute__((constructor)) static void start(void) {
  const char *pid = getenv("OWNPEAK_PID");
  char text[32];
  if (getenv("OWNPEAK_FILE") == NULL) return;
  if (pid == NULL) {
    snprintf(text, sizeof text, "%ld", (long)getpid());
    setenv("OWNPEAK_PID", text, 1);
    mine = 1;
  } else {
    mine = atol(pid) == (long)getpid();
  }
}

__attribute__((destructor)) static void finish(void) {
  struct rusage usage;
  const char *path = getenv("OWNPEAK_FILE");
  FILE *f;
  if (!mine || path == NULL || getrusage(RUSAGE_SELF, &usage) != 0) return;
  f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%ld\n", usage.ru_maxrss);
  fclose(f);
}
