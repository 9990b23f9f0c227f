// Runs a program without a shell: standard input from a file, standard output
// discarded, standard error handed to the caller as it comes, waited for. Both
// Tools::exec (which passes the program's messages on) and callers that must show
// them (the web mail command) start their programs here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxmere {

struct ProgramRun {
  bool started = false;  // false: `errors` says why it could not be started or waited for
  int status = -1;       // the exit status; 128 + the signal when killed
  int signal = 0;        // the signal that killed it, else 0
  std::string errors;    // everything the program wrote on standard error (runProgram)
  bool succeeded() const { return started && status == 0; }
};

// Runs argv[0] (a path, or looked up on PATH) with standard input read from
// `inputFile` (/dev/null when none), giving each piece of its standard error to
// `onErrors` as it arrives. A run that could not be started or waited for comes
// back with started false and the reason in `errors`.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::optional<std::string>& inputFile,
                      const std::function<void(std::string_view)>& onErrors);

// The same, keeping the program's standard error in the result's `errors`.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& inputFile);

}  // namespace oxmere
