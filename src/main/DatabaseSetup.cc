/*
 * Hands the process's arguments unchanged to DatabaseSetup::main and returns its result.
 */
#include "store/DatabaseSetup.h"

int main(int argc, char** argv) { return oxmere::DatabaseSetup::main(argc, argv); }
