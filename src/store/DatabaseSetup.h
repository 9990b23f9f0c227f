// Console entry that re-creates the tables of the game named by a configuration
// file, after asking for confirmation. Neither deliverable starts it; the local
// game and the tests use it to make their tables.
#pragma once

namespace oxmere {

class DatabaseSetup {
 public:
  DatabaseSetup() = delete;
  // argv[1] is the configuration file. Returns the process status.
  static int main(int argc, char** argv);
};

}  // namespace oxmere
