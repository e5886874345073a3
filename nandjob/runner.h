// Runs a checked job on a fresh simulated board: loads the module, hands the host over,
// initialises, powers up, runs the operations, powers down, destroys the algorithm and saves the
// chips. stdout gets the event log, then one verdict line a filled socket; stderr the errors,
// warnings and, when asked, the developer trace and progress.
#pragma once

#include <ostream>

#include "nandjob/job.h"
#include "nandjob/layout.h"

namespace nandjob {

// Exit statuses of the command.
enum ExitStatus : int {
    kExitPassed = 0,
    kExitFailed = 1,    // a socket failed, an operation did not return 0, or an output was not written
    kExitBadInput = 2,  // command line, job file or input file
    kExitRaised = 3,    // the algorithm raised an error, or the module could not be run
};

struct RunOptions {
    bool trace = false;     // the developer trace to stderr
    bool progress = false;  // progress of the long operations to stderr
};

// This build's device, from its description.
DeviceLayout BuildDeviceLayout();

int RunJob(const Job& job, const RunOptions& options, std::ostream& out, std::ostream& err);

// One line a registered scheme, in registry order: its id as 0x.., a tab, its display name.
int ListSchemes(std::ostream& out, std::ostream& err);

}  // namespace nandjob
