// A job of the job runner, as its TOML file gives it, checked against the device before any chip
// is touched. Paths are made relative to the job file's folder.
//
//   operations = ["id", "erase", "program", "verify"]   in this order; see kOperations
//   image = "firmware.bin"       raw pages, main area then spare (program and verify only)
//   read_to = "readback.bin"     what "read" gives, from the lowest-numbered socket
//   controller = "accelerated"   "standard", "accelerated" (the default) or "streaming"
//   word_order_flag = false      the host's job flag 8
//   [parameters]                 special features: name = number or text
//   [select]                     erase, program, protect = [[first, last], ...] (sectors, inclusive)
//   [device]                     a generic device: all six keys or none
//   [[socket]]                   one table a filled socket: number, bad_blocks, load, save,
//                                fail_erase, fail_program, flip_bits
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/GenericNand.h"
#include "nandjob/layout.h"
#include "sim/nand_chip.h"

namespace nandjob {

// A wrong job file or input file: one line that names the key or the file.
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Operation { Id, Erase, BlankCheck, Program, Verify, ProgramVerify, VerifyAll, Protect, Read };

struct OperationInfo {
    Operation op;
    const char* name;  // as the job file spells it
    int step_code;     // word 0 of the host's CurrentOpGet while it runs
    bool uses_image;
};

// Program, program-verify and verify-all have the host's step codes; the others have codes of the
// job runner's own, apart from those.
inline constexpr OperationInfo kOperations[] = {
    {Operation::Id, "id", 1, false},
    {Operation::Erase, "erase", 2, false},
    {Operation::BlankCheck, "blank-check", 4, false},
    {Operation::Program, "program", 3, true},
    {Operation::Verify, "verify", 5, true},
    {Operation::ProgramVerify, "program-verify", 10, true},
    {Operation::VerifyAll, "verify-all", 13, true},
    {Operation::Protect, "protect", 6, false},
    {Operation::Read, "read", 7, false},
};
const OperationInfo& Info(Operation op);

enum class ControllerKind { Standard, Accelerated, Streaming };

// An inclusive range of the host's sectors.
struct SectorRange {
    u32 first = 0;
    u32 last = 0;
};

struct SocketSpec {
    u32 number = 0;   // 1 to 4, as the host and the event log count
    std::string key;  // where the job file gives it ("socket[1]"), for messages
    std::vector<u32> bad_blocks;
    std::filesystem::path load;  // empty: a fresh chip
    std::filesystem::path save;  // empty: not kept
    sim::NandFaults faults;      // fail_erase, fail_program, flip_bits

    // The host's socket index: socket 1 is index 3.
    u32 index() const { return 4 - number; }
};

struct Job {
    std::filesystem::path file;
    std::vector<Operation> operations;
    std::filesystem::path image;    // empty: none
    std::filesystem::path read_to;  // empty: none
    ControllerKind controller = ControllerKind::Accelerated;
    bool word_order_flag = false;
    std::map<std::string, u32> values;
    std::map<std::string, std::string> strings;
    // By sector class (erase, program, protect); none keeps the default of the class.
    std::array<std::optional<std::vector<SectorRange>>, 3> select;
    std::optional<GenericNandGeometry> device;
    DeviceLayout layout;              // the generic device's, or this build's
    std::vector<SocketSpec> sockets;  // by number; four perfect chips when the file names none

    bool has(Operation op) const;
    bool uses_image() const;
};

// Reads the job file and checks it: keys, types and ranges, then the files it names (inputs exist,
// the image fits the device, a chip file has the device's size, an output's folder exists).
// `build_device` is this build's device, in force unless the job gives a [device].
Job LoadJob(const std::filesystem::path& file, const DeviceLayout& build_device);
// The same from text, for a job file at `file`; the files it names are not looked at.
Job ParseJob(std::string_view text, const std::filesystem::path& file, const DeviceLayout& build_device);
// The checks of the files a job names.
void CheckFiles(const Job& job);

}  // namespace nandjob
