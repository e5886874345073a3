// The command line of nandjob, apart from main() so that tests can run it.
#pragma once

#include <ostream>

namespace nandjob {

// Runs the command; answers its exit status. `progress`: stderr is a terminal.
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress);

}  // namespace nandjob
