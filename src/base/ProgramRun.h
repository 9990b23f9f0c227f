// Runs a program the way Tools::exec does (no shell, standard output discarded,
// waited for) but hands its standard error and exit status back to the caller,
// for a caller that must show them rather than only pass them on.
#pragma once

#include <string>
#include <vector>

namespace oxmere {

struct ProgramRun {
  bool started = false;  // false: `errors` says why it could not be started
  int status = -1;       // the exit status; 128 + the signal when killed
  std::string errors;    // everything the program wrote on standard error
  bool succeeded() const { return started && status == 0; }
};

// Runs argv[0] (a path, or looked up on PATH) with standard input read from
// `inputFile`.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& inputFile);

}  // namespace oxmere
