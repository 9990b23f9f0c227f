/*
 * Starts argv[0] through posix_spawnp, with standard input opened from a file or /dev/null,
 * standard output sent to /dev/null and standard error sent into a pipe. It reads that pipe to its
 * end before calling waitpid, so the program never stalls on a full pipe. Any failure before the
 * wait fills errors and leaves started false. The second overload gathers the pieces into one
 * string; when the run never started, the gathered text comes first and the reason follows, ended
 * by a newline.
 */
#include "base/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

namespace oxmere {

ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::optional<std::string>& inputFile,
                      const std::function<void(std::string_view)>& onErrors) {
  ProgramRun run;
  if (argv.empty()) {
    run.errors = "cannot run an empty command";
    return run;
  }
  const std::string& program = argv[0];
  const std::string inputName = inputFile ? *inputFile : "/dev/null";
  int input = ::open(inputName.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    run.errors = "cannot read " + inputName + " for " + program + ": " + std::strerror(errno);
    return run;
  }
  int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int errPipe[2];
  // errno comes from whichever of the open or the pipe2 failed.
  if (output < 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    run.errors = "cannot run " + program + ": " + std::strerror(errno);
    ::close(input);
    if (output >= 0) ::close(output);
    return run;
  }
  std::vector<char*> args;
  // The strings in argv outlive the spawn, so their buffers serve as the argument array.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // posix_spawn, not fork: the pages start their renderer from a process that may
  // hold hundreds of megabytes, and copying its page tables for every run costs
  // more than the renderer. The dup2 actions clear close-on-exec on the copies, so
  // only these three descriptors reach the program; a program that can't be
  // started comes back as the error number.
  posix_spawn_file_actions_t actions;
  int startError = ::posix_spawn_file_actions_init(&actions);
  const bool haveActions = startError == 0;
  if (haveActions) {
    for (auto [from, to] : {std::pair{input, STDIN_FILENO}, std::pair{output, STDOUT_FILENO},
                            std::pair{errPipe[1], STDERR_FILENO}}) {
      // After the first failed action the rest are skipped, and its error number is kept.
      if (startError == 0) startError = ::posix_spawn_file_actions_adddup2(&actions, from, to);
    }
  }
  // Flushed so that what this process has buffered is written before anything the program writes.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = -1;
  if (startError == 0)
    startError = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  if (haveActions) ::posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the read below would never see end of file.
  for (int fd : {input, output, errPipe[1]}) ::close(fd);
  if (startError != 0) {
    ::close(errPipe[0]);
    run.errors = "cannot run " + program + ": " + std::strerror(startError);
    return run;
  }

  char buffer[4096];
  while (true) {
    ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means every write end is closed; any other error also ends the reading.
    if (n <= 0) break;
    onErrors(std::string_view(buffer, static_cast<size_t>(n)));
  }
  ::close(errPipe[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    run.errors = "lost track of " + program + ": " + std::strerror(errno);
    return run;
  }
  run.started = true;
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    // A program killed by SIGKILL (9), for example, gives status 137.
    run.status = 128 + run.signal;
  }
  return run;
}

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& inputFile) {
  std::string errors;
  ProgramRun run =
      runProgram(argv, inputFile, [&errors](std::string_view piece) { errors.append(piece); });
  // A run that started keeps only the program's own standard error.
  if (run.started)
    run.errors = std::move(errors);
  else
    run.errors = errors + run.errors + "\n";
  return run;
}

}  // namespace oxmere
