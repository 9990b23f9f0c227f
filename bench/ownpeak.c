// Preloaded into the timed programs by bench/run.sh: at exit it writes the
// program's own peak resident set in kB to the file $BENCH_OWN_PEAK names. GNU
// time reports the largest of the program and the children it waited for
// (generate-pages' xsltproc runs), so this is the figure of our process alone.
// Both variables are dropped at start, so the programs it starts are neither
// preloaded nor measured, and its output stays the program's own.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static char target[4096];

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("BENCH_OWN_PEAK");
  if (path && strlen(path) < sizeof target) strcpy(target, path);
  unsetenv("BENCH_OWN_PEAK");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void finish(void) {
  struct rusage usage;
  if (!target[0] || getrusage(RUSAGE_SELF, &usage) != 0) return;
  FILE* f = fopen(target, "w");
  if (!f) return;
  fprintf(f, "%ld\n", usage.ru_maxrss);
  fclose(f);
}
