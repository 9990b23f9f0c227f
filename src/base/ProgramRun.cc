#include "base/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace oxmere {

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& inputFile) {
  ProgramRun run;
  if (argv.empty()) {
    run.errors = "no program to run\n";
    return run;
  }
  int input = ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    run.errors = "cannot read " + inputFile + ": " + std::strerror(errno) + "\n";
    return run;
  }
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    run.errors = "cannot run " + argv[0] + ": " + std::strerror(errno) + "\n";
    ::close(input);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so only these three reach the program.
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input);
  ::close(errPipe[1]);
  if (error != 0) {
    ::close(errPipe[0]);
    run.errors = "cannot run " + argv[0] + ": " + std::strerror(error) + "\n";
    return run;
  }
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.errors.append(buffer, static_cast<size_t>(n));
  }
  ::close(errPipe[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    run.errors += "lost track of " + argv[0] + ": " + std::strerror(errno) + "\n";
    return run;
  }
  run.started = true;
  if (WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.status = 128 + WTERMSIG(status);
  return run;
}

}  // namespace oxmere
