// nandjob: runs a job of the NAND device algorithm on the simulated board.
#include <unistd.h>

#include <iostream>

#include "nandjob/cli.h"

int main(int argc, char** argv) {
    return nandjob::Main(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
