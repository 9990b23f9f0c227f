/*
 * Passes the arguments after the program name, as strings, to the vantrel console entry.
 */
#include "console/vantrel.h"

int main(int argc, char** argv) {
  return oxmere::vantrel::main(std::vector<std::string>(argv + 1, argv + argc));
}
