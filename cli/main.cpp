// velmora-cli: the command line over the scanner; all of it is in runCli.
#include <iostream>

#include "CliApp.h"

int main(int argc, char** argv) { return vcli::runCli(argc, argv, std::cout, std::cerr); }
