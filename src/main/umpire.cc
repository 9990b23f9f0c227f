/*
 * Passes the arguments after the program name, as strings, to the umpire CGI entry.
 */
#include "web/umpirecgi.h"

int main(int argc, char** argv) {
  return oxmere::umpirecgi::main(std::vector<std::string>(argv + 1, argv + argc));
}
