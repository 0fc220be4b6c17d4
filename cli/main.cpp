// velmora-cli: the command line over the scanner; all of it is in runCli.
#include <iostream>

#include "CliApp.h"
#include "OutputStream.h"

int main(int argc, char** argv) {
    // Standard output keeps the reason of a write that fails.
    vcli::OutputBuffer buffer(stdout);
    std::ostream out(&buffer);
    return vcli::runCli(argc, argv, out, std::cerr);
}
