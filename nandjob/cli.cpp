/*
 * Turns a command line into an exit status: it parses the options, answers help and the scheme
 * list directly, and otherwise loads a job and runs it. Loading starts from the build device's
 * layout, which a job with its own device replaces. Errors in the command line or the job go to
 * the error stream and end in kExitBadInput, while the status of a run is whatever RunJob answers.
 */
#include "nandjob/cli.h"

#include <CLI/CLI.hpp>
#include <string>

#include "nandjob/job.h"
#include "nandjob/runner.h"

namespace nandjob {

namespace {

// Printed as it stands, so a key or operation added to the job reader must be added here by hand.
constexpr const char* kFooter = R"(The job file (TOML; paths in it are relative to it):

  operations = ["id", "erase", "program", "verify"]
      # also "blank-check", "program-verify", "verify-all", "protect", "read"
  image = "firmware.bin"       # raw pages, main area then spare
  read_to = "readback.bin"     # for "read": the lowest-numbered socket
  controller = "accelerated"   # "standard", "accelerated" or "streaming"
  word_order_flag = false
  [parameters]                 # special features: "name" = number or text
  [select]                     # erase, program, protect = [[first, last], ...]
  [device]                     # a generic chip: width, main_bytes, spare_bytes,
                               #   pages_per_block, blocks, max_bad_blocks
  [[socket]]                   # number (1-4), bad_blocks, load, save,
                               #   fail_erase, fail_program, flip_bits

stdout shows the event log, then one line a socket: "socket 1: pass" or
"socket 1: FAIL ..." with the operation, block and page.

Exit status: 0 every socket passed; 1 a socket failed or an operation did not
return 0; 2 a wrong command line, job file or input file; 3 the algorithm
raised an error.)";

}  // namespace

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app("Runs a job of the NAND device algorithm on the simulated board: four sockets of chips.", "nandjob");
    std::string job_file;
    bool schemes = false;
    bool trace = false;
    // Not marked as required, since --schemes runs without a job; the test for an empty name below
    // takes that place.
    app.add_option("job", job_file, "the job file")->type_name("JOB.toml");
    app.add_flag("--schemes", schemes, "list the registered bad-block schemes: id, tab, name")->excludes("job");
    app.add_flag("--trace", trace, "send the module's developer trace to stderr");
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitPassed;
    } catch (const CLI::ParseError& e) {
        err << "nandjob: " << e.what() << " (see nandjob --help)\n";
        return kExitBadInput;
    }
    if (schemes) {
        return ListSchemes(out, err);
    }
    if (job_file.empty()) {
        err << "nandjob: no job file given (see nandjob --help)\n";
        return kExitBadInput;
    }
    Job job;
    try {
        job = LoadJob(job_file, BuildDeviceLayout());
    } catch (const JobError& e) {
        err << "nandjob: " << e.what() << "\n";
        return kExitBadInput;
    }
    return RunJob(job, RunOptions{trace, progress}, out, err);
}

}  // namespace nandjob
