/*
 * Runs a parsed job on a simulated board and turns the outcome into an exit code, or lists the
 * schemes the module registers. RunJob builds a Run, whose Execute fills the sockets, prepares the
 * host, has the loader bring up the module and then drives the engine through its phases. The
 * phases leave their results in the phase list, the set of reached blocks and the host's reports.
 * The closing steps read these after the module is destroyed: outputs are saved first, then the
 * event log and the socket verdicts are printed. Board and host must be ready before the module
 * loads.
 */
#include "nandjob/runner.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/GenericNand.h"
#include "include/FlashAlg64.h"
#include "nandjob/files.h"
#include "sim/board.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"

namespace nandjob {

namespace {

constexpr u32 kSockets = sim::Controller::kSockets;
constexpr u32 kWindowSectors = 64;
// With 12 bits for the page, address 0x5003 is block 5, page 3; the mask is 0xFFF.
constexpr u32 kPageBits = 12;  // a failure address holds (block << 12) | page
constexpr u32 kPageMask = (1U << kPageBits) - 1U;

struct ControllerVersion {
    ControllerKind kind;
    u16 version;
    u8 revision;
};
constexpr ControllerVersion kControllerVersions[] = {
    {ControllerKind::Standard, sim::Controller::kVersionStandard, 0},
    {ControllerKind::Accelerated, sim::Controller::kVersionAccelerated2, 6},
    {ControllerKind::Streaming, sim::Controller::kVersionNandSB, 2},
};

const char* OpName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::DEV_OP_IDCHECK:
            return "id check";
        case AlgorithmTypes::DEV_OP_BLANKCHECK:
            return "blank check";
        case AlgorithmTypes::DEV_OP_ERASE:
            return "erase";
        case AlgorithmTypes::DEV_OP_PROGRAM:
            return "program";
        case AlgorithmTypes::DEV_OP_PROTECT:
            return "protect";
        case AlgorithmTypes::DEV_OP_VERIFY:
            return "verify";
        case AlgorithmTypes::DEV_OP_READ:
            return "read";
        case AlgorithmTypes::DEV_OP_BADBLOCK:
            return "bad-block detection";
        default:
            return "unknown operation";
    }
}

// Block numbers in the few words a warning can hold: "3 to 9, 12".
std::string Ranges(const std::vector<u32>& sorted) {
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        // The run grows while the next number is exactly one higher, so the input must be
        // ascending and without repeats. For 3, 4, 5, 12 the first pass stops at j = 2 and gives
        // "3 to 5"; i then moves to 3, where 12 stands alone.
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(sorted[i]);
        if (j > i) {
            text += " to " + std::to_string(sorted[j]);
        }
        i = j + 1;
    }
    return text;
}

std::string WithoutTrailingNewlines(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// One run of a job. The board, host and loader are fresh for every run; the chips outlive the
// controller's references to them.
class Run {
public:
    // Job, options and streams are kept by reference, so they must outlive the run.
    Run(const Job& job, const RunOptions& options, std::ostream& out, std::ostream& err)
        : m_job(job), m_opt(options), m_out(out), m_err(err) {}

    // The module is unloaded first, while the host and board it was given still exist. Then the
    // controller lets go of the chips, and the global device pointer, which may point into the
    // job, is cleared. Sockets that were left empty, also by a setup that stopped halfway, are
    // skipped.
    ~Run() {
        m_loader.unload();
        for (u32 d = 0; d < kSockets; ++d) {
            if (m_chips[d]) {
                m_board.controller().remove(d);
            }
        }
        GenericDeviceSet(nullptr);
    }

    int Execute();

private:
    // How far the job came, for the verdicts: each phase and the reports made until it ended.
    struct Phase {
        std::string name;
        // One past the phase's last report in the host's list; the next phase's reports start at
        // this index.
        std::size_t reports_end = 0;
        std::string failure;  // empty: it ended with 0
        u8 active = 0;        // sockets on when it failed
    };

    bool SetUpBoard();
    void SetUpHost();
    bool Start();
    void Phases();
    void FlushTrace();
    int RunOperation(const OperationInfo& op);
    int Windows(const OperationInfo& op, const std::function<int(ImagePageInfo&)>& call);
    int ReadAll(const OperationInfo& op);
    void Progress(const OperationInfo& op, const ImagePageInfo& w);
    void EndProgress();
    void Raised(const sim::HostError& e);
    void EndPhase(const std::string& name, const std::string& failure);
    void WarnUnreached();
    bool SaveOutputs();
    void PrintLog();
    bool PrintVerdicts();
    u8 FilledMask() const;
    u8 ActiveMask() const;

    const Job& m_job;
    const RunOptions& m_opt;
    std::ostream& m_out;
    std::ostream& m_err;

    // Indexed by the host's socket index, null for an empty socket. Declared ahead of the board,
    // so the chips are destroyed after it.
    std::unique_ptr<sim::NandPackage> m_chips[kSockets];
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    sim::Host m_host{m_board};
    sim::Loader m_loader{m_kernel};

    // Null until Start has checked the algorithm's type; not owned here.
    FlashAlg64* m_alg = nullptr;
    std::vector<u8> m_image;
    std::vector<u8> m_read;
    bool m_read_done = false;
    bool m_raised = false;
    bool m_image_ops_passed = true;
    std::set<u32> m_reached;  // blocks the engine asked about during the operations on the image
    std::vector<Phase> m_phases;
    bool m_progress_shown = false;
};

// Comes from the job and does not change during a run, unlike ActiveMask. Sockets 1 and 2 have
// indexes 3 and 2, which gives 0x0C.
u8 Run::FilledMask() const {
    u8 mask = 0;
    for (const SocketSpec& s : m_job.sockets) {
        mask |= static_cast<u8>(1U << s.index());
    }
    return mask;
}

bool Run::SetUpBoard() {
    // Passes a pointer into the job, not a copy; null leaves this build's device in force.
    GenericDeviceSet(m_job.device ? &*m_job.device : nullptr);
    for (const ControllerVersion& c : kControllerVersions) {
        if (c.kind == m_job.controller) {
            m_board.controller().set_version(c.version, c.revision);
        }
    }
    for (const SocketSpec& s : m_job.sockets) {
        auto chip = std::make_unique<sim::NandPackage>(m_job.layout.chips, m_kernel);
        if (!s.load.empty()) {
            std::vector<u8> bytes;
            std::string why;
            // An empty reason after a failure means the file was read but the chip refused its
            // contents, which is how the message below tells the two cases apart.
            if (!ReadWholeFile(s.load, bytes, why) || !chip->load(bytes)) {
                m_err << "nandjob: " << s.key << ".load \"" << s.load.string()
                      << "\": " << (why.empty() ? "not a chip file of this device" : why) << "\n";
                return false;
            }
        }
        // Marked after the load, so the job's bad blocks are laid over whatever the chip file
        // held.
        for (u32 b : s.bad_blocks) {
            chip->mark_factory_bad(b);
        }
        chip->faults() = s.faults;
        // The controller refers to the chip object itself. Moving the unique_ptr on the next line
        // leaves that object where it is, so the reference stays good.
        m_board.controller().insert(s.index(), *chip);
        m_chips[s.index()] = std::move(chip);
    }
    if (!m_job.image.empty()) {
        std::string why;
        if (!ReadWholeFile(m_job.image, m_image, why)) {
            m_err << "nandjob: image \"" << m_job.image.string() << "\": " << why << "\n";
            return false;
        }
    }
    return true;
}

void Run::SetUpHost() {
    m_host.set_active_sockets(FilledMask());
    for (const auto& [name, value] : m_job.values) {
        m_host.set_param(name, value);
    }
    for (const auto& [name, text] : m_job.strings) {
        m_host.set_string(name, text);
    }
    m_host.set_job_flag(8, m_job.word_order_flag);
    m_host.set_job_type(1);
    // The host's work buffer (DataBufGet): 100 blocks of the device, what its largest user asks.
    m_host.set_data_buffer_size(static_cast<u32>(std::min<u64>(100 * m_job.layout.block_bytes(), 0xFFFFFFFFU)));
    // Defaults: erase every block, program no OTP page, protect nothing.
    const u32 blocks = m_job.layout.blocks();
    const u32 sectors = m_job.layout.sectors;
    // In the order of the sector classes, erase, program, protect, because the class number is the
    // index.
    const bool defaults[] = {true, true, false};
    for (int cls = SECTOR_CLASS_ERASE; cls <= SECTOR_CLASS_PROTECT; ++cls) {
        const auto& ranges = m_job.select[static_cast<std::size_t>(cls)];
        std::set<u32> except;
        // A list in the job replaces the class default altogether: the base state becomes off and
        // the listed sectors are the exceptions. [[2, 4]] selects 2, 3 and 4; an empty list
        // selects nothing. Overlapping ranges merge in the set.
        if (ranges) {
            for (const SectorRange& r : *ranges) {
                for (u32 s = r.first; s <= r.last; ++s) {
                    except.insert(s);
                }
            }
            m_host.set_selection(cls, false, except);
            continue;
        }
        if (cls == SECTOR_CLASS_PROGRAM) {
            // Sectors from the block count upwards are OTP pages. With 1024 blocks and 1034
            // sectors, 1024 to 1033 are left out; a generic device has as many sectors as blocks,
            // so the loop does not run.
            for (u32 s = blocks; s < sectors; ++s) {
                except.insert(s);
            }
        }
        m_host.set_selection(cls, defaults[cls], except);
    }
}

bool Run::Start() {
    m_loader.load();
    VXAlgorithm* alg = m_loader.hand_over(&m_host);
    // Flushed before the null check, so the trace of a module that built nothing still gets out.
    FlushTrace();
    if (alg == nullptr) {
        m_err << "nandjob: the module built no algorithm\n";
        return false;
    }
    // The static_casts below check nothing at run time, so the type must be confirmed before them.
    if ((alg->AlgoTypeGet() & AlgorithmTypes::ALGO_TYPE_MASK) != AlgorithmTypes::ALGO_TYPE_STDNAND) {
        m_err << "nandjob: the module's algorithm is of type " << (alg->AlgoTypeGet() & AlgorithmTypes::ALGO_TYPE_MASK)
              << ", not a NAND engine\n";
        return false;
    }
    m_alg = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
    // The windows follow the module's own sector table; a read without an image reads into 0xFF.
    if (m_job.uses_image() || m_job.has(Operation::Read)) {
        // The module's data width is in bits and the host takes bytes: 8 becomes 1, 16 becomes 2.
        // Without an image m_image is empty here.
        const DEVPARMS* parms = m_alg->GetDevParms();
        m_host.set_image(m_image, m_alg->GetDevSectors(), m_alg->GetNumSectors(), parms->data_width / 8U,
                         kWindowSectors);
    }
    if (m_job.controller == ControllerKind::Streaming) {
        const DeviceLayout& l = m_job.layout;
        // OTP sectors follow the blocks, so the first one has the block count as its number; a
        // device without them passes the marker value.
        m_host.set_streaming(true, l.chips.page_bytes(), l.sectors > l.blocks() ? l.blocks() : sim::Host::kNoOtpSector);
    }
    return true;
}

void Run::Progress(const OperationInfo& op, const ImagePageInfo& w) {
    if (!m_opt.progress) {
        return;
    }
    // The sum is the number of sectors done: a window of 64 that begins at 64 shows 128. The
    // carriage return and the erase sequence redraw the same terminal line.
    m_err << "\r" << op.name << ": sector " << (w.beg_blk + w.num_blks) << " of " << m_job.layout.sectors << "\x1b[K"
          << std::flush;
    m_progress_shown = true;
}

// Called before other text goes to the error stream, so messages do not land on the progress line.
// The flag makes repeated calls harmless.
void Run::EndProgress() {
    if (m_progress_shown) {
        m_err << "\r\x1b[K" << std::flush;
        m_progress_shown = false;
    }
}

int Run::Windows(const OperationInfo& op, const std::function<int(ImagePageInfo&)>& call) {
    // Starting again from window 0 lets program-verify walk the image twice.
    m_host.ImagePageInfoReset(0);
    ImagePageInfo w;
    while (m_host.ImagePageInfoNext(&w) && w.num_blks != 0) {
        const int result = call(w);
        // The trace goes first: FlushTrace clears the progress line when tracing is on, and would
        // wipe a line drawn before it. Both happen before the result is tested, so a failing
        // window is still traced and shown.
        FlushTrace();
        Progress(op, w);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

// Reads the lowest-numbered socket still on into a copy of the image's windows; pages the scheme
// does not read stay 0xFF.
int Run::ReadAll(const OperationInfo& op) {
    const u8 active = ActiveMask();
    std::optional<u32> reader;
    // The job's sockets are sorted by number, so the first one still on is the lowest. With socket
    // 1 off and socket 2 on, the reader is index 2.
    for (const SocketSpec& s : m_job.sockets) {
        if (!reader && ((active >> s.index()) & 1U) != 0) {
            reader = s.index();
        }
    }
    if (!reader) {
        m_err << "nandjob: read: no socket is left to read\n";
        return ALG_READ_FAIL;
    }
    m_host.set_read_socket(*reader);
    // Sized to the host's padded image, so a window's image offset is also its place in the copy.
    m_read.assign(m_host.padded_image().size(), 0xFF);
    const int result = Windows(op, [&](ImagePageInfo& w) {
        // The window's end pointer is its last byte, hence the + 1. The buffer holds image data
        // until it is filled here; otherwise pages the engine skips would come back as the image's
        // own bytes.
        std::fill(w.beg_data_p, w.end_data_p + 1, u8{0xFF});
        const int r = m_alg->Read(w);
        std::copy(w.beg_data_p, w.end_data_p + 1, m_read.begin() + static_cast<std::ptrdiff_t>(w.ImageOffset()));
        return r;
    });
    // Puts back the mask taken on entry, so the operations after the read go on with more than the
    // one reader.
    m_host.set_active_sockets(active);
    m_read_done = result == 0;
    return result;
}

int Run::RunOperation(const OperationInfo& op) {
    m_host.set_current_op(op.step_code);
    // Emptied for each operation, so that what is collected after the switch belongs to this one
    // alone.
    m_host.clear_asked_sectors();
    int result = 0;
    switch (op.op) {
        case Operation::Id:
            // IDCheck answers with a bool, true for success; it is turned round to match the other
            // calls, where 0 is success.
            result = m_alg->IDCheck() ? 0 : 1;
            break;
        case Operation::Erase:
            result = m_alg->Erase();
            break;
        case Operation::BlankCheck:
            result = m_alg->BlankCheck();
            break;
        case Operation::Protect:
            result = m_alg->Protect();
            break;
        case Operation::Program:
            result = Windows(op, [&](ImagePageInfo& w) { return m_alg->Program(w); });
            break;
        case Operation::Verify:
        case Operation::VerifyAll:
            result = Windows(op, [&](ImagePageInfo& w) { return m_alg->Verify(w); });
            break;
        case Operation::ProgramVerify:
            result = Windows(op, [&](ImagePageInfo& w) { return m_alg->Program(w); });
            // Verification starts after the whole image is programmed, not window by window, and
            // is left out when programming failed.
            if (result == 0) {
                result = Windows(op, [&](ImagePageInfo& w) { return m_alg->Verify(w); });
            }
            break;
        case Operation::Read:
            result = ReadAll(op);
            break;
    }
    EndProgress();
    if (op.uses_image) {
        const std::set<u32>& asked = m_host.asked_sectors(SECTOR_CLASS_PROGRAM);
        m_reached.insert(asked.begin(), asked.end());
        // Once false it stays false, whatever later operations return.
        m_image_ops_passed = m_image_ops_passed && result == 0;
    }
    return result;
}

// Besides printing, sets the flag that later makes power-down run as an abort and the exit code
// kExitRaised.
void Run::Raised(const sim::HostError& e) {
    EndProgress();
    m_raised = true;
    m_err << "nandjob: the algorithm raised error " << e.code << " at " << e.file << " line " << e.line
          << (e.has_message ? ": " + WithoutTrailingNewlines(e.message) : std::string()) << "\n";
}

u8 Run::ActiveMask() const {
    u8 mask = 0;
    for (u32 d = 0; d < kSockets; ++d) {
        mask |= static_cast<u8>(m_host.socket_active(d) ? 1U << d : 0U);
    }
    return mask;
}

void Run::EndPhase(const std::string& name, const std::string& failure) {
    // The mask is taken now because sockets can be switched off in later phases; PrintVerdicts
    // needs the ones that were on when this phase ended.
    m_phases.push_back({name, m_host.reports().size(), failure, ActiveMask()});
    FlushTrace();
}

// The trace goes out after every call into the module; kept, it would only grow.
void Run::FlushTrace() {
    if (m_opt.trace) {
        EndProgress();
        m_err << m_kernel.trace_text() << std::flush;
    }
    m_kernel.clear_trace();
}

// Initialise and power up, the operations in order until one fails, and power down.
void Run::Phases() {
    std::string phase = "initialize";
    try {
        m_alg->Initialize();
        EndPhase(phase, "");
        phase = "power-up";
        m_alg->PowerUp();
        EndPhase(phase, "");
        for (Operation o : m_job.operations) {
            const OperationInfo& op = Info(o);
            // Set before the call, so the handler below names the operation that raised.
            phase = op.name;
            const int result = RunOperation(op);
            // The 1 for a failed id check is made up in RunOperation, so the number is not shown.
            const std::string failure = o == Operation::Id ? "failed" : "returned " + std::to_string(result);
            EndPhase(phase, result == 0 ? "" : failure);
            if (result != 0) {
                break;
            }
        }
    } catch (const sim::HostError& e) {
        Raised(e);
        EndPhase(phase, "raised error " + std::to_string(e.code));
    }
    // The name moves on as soon as Initialize returns, so it is unchanged here just when
    // Initialize raised; there is then nothing to power down. A failed power-up or operation still
    // gets its power-down.
    if (phase == "initialize") {
        return;
    }
    // After an error the host stops the job, so power-down leaves out its check of the bad blocks.
    m_host.set_abort(m_raised);
    try {
        m_alg->PowerDown();
        EndPhase("power-down", "");
    } catch (const sim::HostError& e) {
        Raised(e);
        EndPhase("power-down", "raised error " + std::to_string(e.code));
    }
    m_host.set_abort(false);
}

// Data in a selected block that no operation on the image came to was neither programmed nor
// verified: it lies past the scheme's block count.
void Run::WarnUnreached() {
    if (!m_job.uses_image() || !m_image_ops_passed || m_raised) {
        return;
    }
    const u64 block_bytes = m_job.layout.block_bytes();
    std::vector<u32> missed;
    // Stops at the first block that starts at or past the end of the image, so a short image does
    // not index beyond its data.
    for (u32 b = 0; b < m_job.layout.blocks() && u64{b} * block_bytes < m_image.size(); ++b) {
        if (m_reached.count(b) != 0 || !m_host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) {
            continue;
        }
        const auto first = m_image.begin() + static_cast<std::ptrdiff_t>(u64{b} * block_bytes);
        // The last block may be partial. With blocks of 135168 bytes and an image of 300000, block
        // 2 is searched from 270336 to 300000.
        const auto last =
            m_image.begin() + static_cast<std::ptrdiff_t>(std::min<u64>(m_image.size(), (b + 1U) * block_bytes));
        // 0xFF is the erased state of a NAND cell, so a block of nothing else loses no data by
        // being passed over.
        if (std::any_of(first, last, [](u8 v) { return v != 0xFF; })) {
            missed.push_back(b);
        }
    }
    if (!missed.empty()) {
        m_err << "nandjob: warning: the image holds data in selected block" << (missed.size() > 1 ? "s " : " ")
              << Ranges(missed) << ", which the engine never came to (past the scheme's block count)\n";
    }
}

bool Run::SaveOutputs() {
    bool ok = true;
    // A failed write is noted and the remaining outputs are still tried.
    auto write = [&](const std::string& key, const std::filesystem::path& p, const std::vector<u8>& bytes) {
        std::string why;
        if (!WriteWholeFile(p, bytes, why)) {
            m_err << "nandjob: " << key << " \"" << p.string() << "\": not written: " << why << "\n";
            ok = false;
        }
    };
    // Chips are saved whatever the operations returned, so a failed job's chips can be examined.
    for (const SocketSpec& s : m_job.sockets) {
        if (!s.save.empty() && m_chips[s.index()]) {
            write(s.key + ".save", s.save, m_chips[s.index()]->dump());
        }
    }
    if (!m_job.read_to.empty()) {
        if (m_read_done) {
            write("read_to", m_job.read_to, m_read);
        } else {
            m_err << "nandjob: read_to \"" << m_job.read_to.string() << "\": not written, the read did not end\n";
            ok = false;
        }
    }
    return ok;
}

void Run::PrintLog() {
    for (const std::string& line : m_host.event_log()) {
        m_out << WithoutTrailingNewlines(line) << "\n";
    }
}

// A socket fails at the first report that names it; failing that, when a phase ended badly while
// it was still on.
bool Run::PrintVerdicts() {
    const auto& reports = m_host.reports();
    bool all_passed = true;
    for (const SocketSpec& s : m_job.sockets) {
        const u8 bit = static_cast<u8>(1U << s.index());
        std::string verdict = "pass";
        std::size_t from = 0;
        for (const Phase& p : m_phases) {
            // Reports are matched to phases by index: if one phase ended at 2 and the next at 5,
            // the latter owns reports 2, 3 and 4. The search stops at the first report whose mask
            // has the socket's bit.
            for (std::size_t i = from; i < p.reports_end && verdict == "pass"; ++i) {
                if ((reports[i].mask & bit) == 0) {
                    continue;
                }
                const sim::MisCompareReport& r = reports[i];
                verdict = std::string("FAIL ") + OpName(r.op);
                // An id check concerns the whole chip, so no block and page are given for it.
                if (r.op != AlgorithmTypes::DEV_OP_IDCHECK) {
                    verdict += ", block " + std::to_string(r.address >> kPageBits) + ", page " +
                               std::to_string(r.address & kPageMask);
                }
                if (p.name == "initialize" || p.name == "power-up" || p.name == "power-down") {
                    verdict += " (" + p.name + ")";
                }
            }
            // Catches a phase that failed without a report for this socket. Sockets already
            // switched off by then are not blamed for it.
            if (verdict == "pass" && !p.failure.empty() && (p.active & bit) != 0) {
                verdict = "FAIL " + p.name + " " + p.failure;
            }
            // Moves on even when the search stopped early or found nothing, so that reports are
            // not counted again under the next phase.
            from = p.reports_end;
        }
        all_passed = all_passed && verdict == "pass";
        m_out << "socket " << s.number << ": " << verdict << "\n";
    }
    return all_passed;
}

int Run::Execute() {
    if (!SetUpBoard()) {
        // Nothing has been loaded yet, so there is no module to destroy and no verdict to print.
        return kExitBadInput;
    }
    SetUpHost();
    const bool started = Start();
    if (started) {
        Phases();
        WarnUnreached();
        if (const u64 n = m_board.controller().buffer_overruns(); n != 0) {
            m_err << "nandjob: warning: " << n << " pages ran past the state machine's page buffer\n";
        }
    }
    // Also done when Start failed, since the module may be loaded even though its algorithm was
    // unusable.
    const bool destroyed = !m_loader.loaded() || m_loader.destroy();
    FlushTrace();
    // Buffers are counted after the destroy, because the module may hold some until then; if it
    // did not answer, the count would mean nothing.
    if (!destroyed) {
        m_err << "nandjob: the module did not answer signal 4\n";
    } else if (started && m_host.mem_outstanding() != 0) {
        m_err << "nandjob: warning: the module kept " << m_host.mem_outstanding()
              << " host buffers after it was destroyed\n";
    }
    const bool saved = SaveOutputs();
    PrintLog();
    // Without a start no phase was recorded, and each socket would wrongly read "pass".
    const bool passed = started && PrintVerdicts();
    // Tested ahead of verdicts and saving, so an error raised by the algorithm outranks a plain
    // failure. The warnings above do not change the code.
    if (!started || m_raised || !destroyed) {
        return kExitRaised;
    }
    return passed && saved ? kExitPassed : kExitFailed;
}

}  // namespace

// Exceptions that Phases does not handle end here as kExitRaised. The run is destroyed during
// unwinding, so the module is unloaded and the device pointer cleared before the message is
// printed.
int RunJob(const Job& job, const RunOptions& options, std::ostream& out, std::ostream& err) {
    try {
        Run run(job, options, out, err);
        return run.Execute();
    } catch (const sim::Deadlock& e) {
        err << "nandjob: the simulated board stopped: " << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "nandjob: " << e.what() << "\n";
    }
    return kExitRaised;
}

// Needs no job and no chips. The scheme list is taken while the module is loaded, and the module
// is finished with a host before it is unloaded.
int ListSchemes(std::ostream& out, std::ostream& err) {
    sim::Kernel kernel;
    sim::Board board(kernel);  // the module's static initialisation reaches the board
    sim::Host host(board);
    sim::Loader loader(kernel);
    loader.load();
    const std::vector<sim::Loader::Scheme> schemes = loader.schemes();
    loader.finish(&host);
    loader.unload();
    if (schemes.empty()) {
        err << "nandjob: the module registered no scheme\n";
        return kExitRaised;
    }
    for (const sim::Loader::Scheme& s : schemes) {
        char id[16];
        // At least two hex digits: id 5 prints as 0x05.
        std::snprintf(id, sizeof id, "0x%02X", s.id);
        out << id << "\t" << s.name << "\n";
    }
    return kExitPassed;
}

}  // namespace nandjob
