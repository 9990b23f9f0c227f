/* The console's support library, loaded as "./vantrel.so" from the game's folder:
 * runs one bash command line on the program's own terminal (the report editor is
 * interactive) and returns when the line has finished. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Returns the line's exit status, 128 + signal when it was killed, or -1 when bash
 * could not be started. The caller uses none of them. */
int vantrel_realexecnative(const char *line) {
  /* The child must not inherit our buffered output twice. */
  fflush(NULL);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/bin/bash", "bash", "-c", line, (char *)NULL);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
