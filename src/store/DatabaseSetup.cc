/*
 * Loads the configuration file named by the first argument, opens the database backend and prints
 * the table prefix. It re-creates the tables only after a typed y or Y. Any std::exception ends
 * the run with status 1 and its message on stderr.
 */
#include "store/DatabaseSetup.h"

#include <cstdio>
#include <iostream>

#include "exceptions/Exception.h"
#include "store/DatabaseBackend.h"
#include "xml/Config.h"

namespace oxmere {

int DatabaseSetup::main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Syntax: DatabaseSetup <config file>" << std::endl;
    return 1;
  }
  const std::string file = argv[1];
  std::cout << "Initialising tables from config file: " << file << std::endl;
  try {
    Config::init(file);
    DatabaseBackend::init();
    std::cout << "Database prefix to initialise: " << DatabaseBackend::getPrefix().value_or("")
              << std::endl;
    std::cout << "Are You Sure [y/n]:" << std::flush;
    // Only one character is read, so EOF, an empty line or any other key leads to Aborting.
    const int answer = std::getchar();
    if (answer == 'y' || answer == 'Y') {
      std::cout << "Initialising..." << std::flush;
      DatabaseBackend::initTables();
      std::cout << "Done." << std::endl;
    } else {
      std::cout << "Aborting." << std::endl;
    }
  } catch (const std::exception& e) {
    // Flushing stdout first makes a pending "Initialising..." appear before the error text.
    std::cout << std::flush;
    std::cerr << "DatabaseSetup: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace oxmere
