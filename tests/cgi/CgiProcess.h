// Runs a CGI program the way a web server does: a clean environment holding only
// the given variables, the posted body on standard input (in pieces, with a pause
// between, when a test needs a body that arrives late), in a folder of the test's
// choosing (with or without "./CGI.so").
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestGame.h"

namespace testsupport {

inline ProgramResult runCgi(const std::string& program, const std::string& dir,
                            const std::map<std::string, std::string>& env,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& bodyPieces = {}) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // The program reads all its input before it writes, and writes little: the
  // pieces can go in first, the output be collected after.
  for (size_t i = 0; i < bodyPieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string& piece = bodyPieces[i];
    size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n = write(inPipe[1], piece.data() + done, piece.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(inPipe[1]);
  ProgramResult result;
  char buf[65536];
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* into[2] = {&result.out, &result.err};
  for (int open = 2; open > 0;) {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0 || p[k].revents == 0) continue;
      const ssize_t n = read(fds[k], buf, sizeof buf);
      if (n <= 0) {
        close(fds[k]);
        fds[k] = -1;
        --open;
      } else {
        into[k]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
