// The contract's board: one row's job on a fresh simulated board through the real hand-over and
// engine, with what the job left on the chips. The contract test and the fuzzer run jobs here.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "include/FlashAlg64.h"
#include "sim/board.h"
#include "sim/chips.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"
#include "tests/bbm/contract/contract.h"

namespace test {

enum class Kind : u8 { Standard, Accelerated, Streaming };

// The host's step codes of the operations (word 0 of CurrentOpGet).
inline constexpr int kStepErase = 2;
inline constexpr int kStepProgram = JOB_CODE_PROGRAM;
inline constexpr int kStepBlankCheck = 4;
inline constexpr int kStepVerify = 5;
inline constexpr int kStepRead = 7;

// The operations of a job between power-up and power-down, in order.
enum class Op : u8 { Erase, BlankCheck, Program, Verify, Read };
using Ops = std::vector<Op>;
// What a contract job runs: the blank check between erase and program.
inline const Ops& ContractOps() {
    static const Ops kOps = {Op::Erase, Op::BlankCheck, Op::Program, Op::Verify};
    return kOps;
}

using Chips = std::array<std::vector<u8>, 4>;
using BadSets = std::array<std::vector<u32>, 4>;
// Prepares the fresh chip of socket index d before it is inserted.
using ChipSetup = std::function<void(u32 d, sim::NandPackage& chip)>;

// One job's outcome.
struct Outcome {
    bool raised = false;
    u32 code = 0;       // the error raised first
    std::string error;  // the raised error, or the first operation that did not return 0
    u8 failed = 0;      // the host's failed sockets, by index
    Chips chips;        // whole-array dumps
    std::vector<std::string> misuse;
    u8 misuse_sockets = 0;  // by index
    // Factory-bad blocks programmed, by socket index, also where the row's scheme zero-fills them.
    std::array<std::vector<u32>, 4> bad_programmed;
    u32 kept = 0;          // host buffers left after signal 4
    std::string log;       // the event log, for messages
    std::vector<u8> read;  // what a read gave: the padded image's size, 0xFF where nothing was read
};

// The row's standard image of `blocks` blocks: a pattern that differs per page and byte, with the
// spare area of pages 0 and 1 of every block erased, then the row's own edits.
std::vector<u8> StandardImage(const ContractRow& row, u32 blocks);
// The programmed pages of a chip in page order, then their indices (four bytes each).
std::vector<u8> ProgrammedPages(const sim::NandPackage& chip);
// The row's bad blocks, or a spread of one to three a socket inside the allowance.
BadSets DefaultBad(const ContractRow& row);
// Each socket's bad blocks moved up by one block (or the row's own second set).
BadSets MovedBad(const ContractRow& row, const BadSets& bad);
// The blocks of the row's standard image.
u32 ImageBlocks(const ContractRow& row);

// A board with the module loaded and its algorithm handed over; runs jobs on sets of chips.
class ContractBoard {
public:
    // `failAllocFrom`: the host's MemAlloc answers null from that call on (counting from 1), the
    // hand-over's included; 0 never.
    ContractBoard(const ContractRow& row, Kind kind, const std::vector<u8>& image, u32 failAllocFrom = 0)
        : m_row(row), m_image(image) {
        m_host.fail_mem_alloc_from(failAllocFrom);
        GenericDeviceSet(&row.device);
        switch (kind) {
            case Kind::Standard:
                m_board.controller().set_version(sim::Controller::kVersionStandard, 0);
                break;
            case Kind::Accelerated:
                m_board.controller().set_version(sim::Controller::kVersionAccelerated2, 6);
                break;
            case Kind::Streaming:
                m_board.controller().set_version(sim::Controller::kVersionNandSB, 2);
                break;
        }
        m_host.set_param("Bad block handling type", row.id);
        for (const auto& [name, value] : row.params) {
            m_host.set_param(name, value);
        }
        for (const auto& [name, text] : row.strings) {
            m_host.set_string(name, text);
        }
        if (row.data_buffer_bytes != 0) {
            m_host.set_data_buffer_size(row.data_buffer_bytes);
        }
        if (row.word_order_flag) {
            m_host.set_job_flag(8, true);
        }
        std::set<u32> off(row.deselect.begin(), row.deselect.end());
        m_host.set_selection(SECTOR_CLASS_PROGRAM, true, off);
        m_host.set_selection(SECTOR_CLASS_ERASE, true, off);
        m_loader.load();
        VXAlgorithm* alg = nullptr;
        try {
            alg = m_loader.hand_over(&m_host);
        } catch (const sim::HostError& e) {
            m_handover_error = e.code;
        }
        m_alg = alg != nullptr ? static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)) : nullptr;
        if (m_alg != nullptr) {
            const DEVPARMS* parms = m_alg->GetDevParms();
            m_host.set_image(m_image, m_alg->GetDevSectors(), m_alg->GetNumSectors(), parms->data_width / 8U, 16);
            if (kind == Kind::Streaming) {
                m_host.set_streaming(true, row.device.main_bytes + row.device.spare_bytes);
            }
        }
    }
    ~ContractBoard() {
        if (m_loader.loaded()) {
            m_loader.destroy();
        }
        GenericDeviceSet(nullptr);
    }
    ContractBoard(const ContractBoard&) = delete;
    ContractBoard& operator=(const ContractBoard&) = delete;

    // Initialize, power-up, `ops` (erase, blank check, program and verify unless given) and
    // power-down on fresh chips with `bad`, as a host runs each job.
    // `setup`, when given, prepares each fresh chip before it is inserted.
    Outcome Job(const BadSets& bad, const ChipSetup& setup = {}, const Ops& ops = ContractOps()) {
        Outcome out;
        if (m_alg == nullptr) {
            out.raised = true;
            out.code = m_handover_error;
            out.error = "the module built no algorithm";
            return out;
        }
        const u64 overruns = m_board.controller().buffer_overruns();
        const sim::NandGeometry geometry = sim::ChipGeometry(m_row.device);
        for (u32 d = 0; d < 4; ++d) {
            m_chips[d] = std::make_unique<sim::NandPackage>(geometry, m_kernel);
            for (u32 b : bad[d]) {
                m_chips[d]->mark_factory_bad(b);
            }
            if (setup) {
                setup(d, *m_chips[d]);
            }
            m_board.controller().insert(d, *m_chips[d]);
        }
        m_host.new_job();
        m_host.set_active_sockets(0x0F);
        std::string phase = "initialize";
        try {
            m_alg->Initialize();
            phase = "power-up";
            m_alg->PowerUp();
            for (const Op op : ops) {
                phase = OpName(op);
                const int r = Operation(op, out);
                if (r != 0) {
                    out.error = phase + " returned " + std::to_string(r);
                    break;
                }
            }
        } catch (const sim::HostError& e) {
            out.raised = true;
            out.code = e.code;
            out.error = phase + " raised " + std::to_string(e.code) + " " + e.message;
        }
        if (phase != "initialize") {
            m_host.set_abort(out.raised);
            try {
                m_alg->PowerDown();
            } catch (const sim::HostError& e) {
                out.raised = true;
                out.code = out.code != 0 ? out.code : e.code;
                out.error += "; power-down raised " + std::to_string(e.code) + " " + e.message;
            }
            m_host.set_abort(false);
        }
        out.failed = m_host.failed_sockets();
        for (u32 d = 0; d < 4; ++d) {
            out.chips[d] = m_row.programmed_pages_only ? ProgrammedPages(*m_chips[d]) : m_chips[d]->dump();
            const sim::NandMisuse& m = m_chips[d]->misuse();
            out.bad_programmed[d] = m.bad_block_programmed;
            const std::size_t before = out.misuse.size();
            for (const auto& [blk, page] : m.programmed_twice) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": page " + std::to_string(page) +
                                     " of block " + std::to_string(blk) + " programmed twice");
            }
            // A scheme that judges no bad block (a row of perfect chips only) writes and erases
            // them as any other block, by design; given bad blocks anyway, that is no misuse.
            const bool writes_bad = m_row.bad_blocks_zeroed || !m_row.bad_blocks;
            for (u32 blk : writes_bad ? std::vector<u32>{} : m.bad_block_programmed) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": bad block " + std::to_string(blk) +
                                     " programmed");
            }
            for (u32 blk : m_row.bad_blocks ? m.bad_block_erased : std::vector<u32>{}) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": bad block " + std::to_string(blk) +
                                     " erased");
            }
            if (out.misuse.size() != before) {
                out.misuse_sockets = static_cast<u8>(out.misuse_sockets | (1U << d));
            }
        }
        // A page the machine took past its buffer went to every socket in the job.
        if (const u64 n = m_board.controller().buffer_overruns() - overruns; n != 0) {
            out.misuse.push_back(std::to_string(n) + " pages ran past the state machine's page buffer");
            out.misuse_sockets = 0x0F;
        }
        for (const std::string& line : m_host.event_log()) {
            out.log += line + "\n";
        }
        return out;
    }

    // Destroys the algorithm; answers the host buffers left behind, or nothing when the module
    // did not answer signal 4.
    std::optional<u32> Destroy() {
        if (!m_loader.destroy()) {
            return std::nullopt;
        }
        return m_host.mem_outstanding();
    }
    sim::Host& host() { return m_host; }

    static const char* OpName(Op op) {
        switch (op) {
            case Op::Erase:
                return "erase";
            case Op::BlankCheck:
                return "blank check";
            case Op::Program:
                return "program";
            case Op::Verify:
                return "verify";
            case Op::Read:
                return "read";
        }
        return "?";
    }

private:
    static int StepCode(Op op) {
        switch (op) {
            case Op::Erase:
                return kStepErase;
            case Op::BlankCheck:
                return kStepBlankCheck;
            case Op::Program:
                return kStepProgram;
            case Op::Verify:
                return kStepVerify;
            case Op::Read:
                return kStepRead;
        }
        return 0;
    }

    int Operation(Op op, Outcome& out) {
        m_host.set_current_op(StepCode(op));
        if (op == Op::Erase) {
            return m_alg->Erase();
        }
        if (op == Op::BlankCheck) {
            return m_alg->BlankCheck();
        }
        // A read goes to the lowest socket still on, as the host reads one socket at a time.
        u8 active = 0;
        for (u32 d = 0; d < 4; ++d) {
            active = static_cast<u8>(active | (m_host.socket_active(d) ? 1U << d : 0U));
        }
        if (op == Op::Read) {
            u32 reader = 0;
            while (reader < 4 && ((active >> reader) & 1U) == 0) {
                ++reader;
            }
            if (reader == 4) {
                return ALG_READ_FAIL;
            }
            m_host.set_read_socket(reader);
            out.read.assign(m_host.padded_image().size(), 0xFF);
        }
        m_host.ImagePageInfoReset(0);
        ImagePageInfo w;
        int r = 0;
        while (r == 0 && m_host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            if (op == Op::Read) {
                std::fill(w.beg_data_p, w.end_data_p + 1, u8{0xFF});
                r = m_alg->Read(w);
                std::copy(w.beg_data_p, w.end_data_p + 1,
                          out.read.begin() + static_cast<std::ptrdiff_t>(w.ImageOffset()));
            } else {
                r = op == Op::Program ? m_alg->Program(w) : m_alg->Verify(w);
            }
        }
        if (op == Op::Read) {
            m_host.set_active_sockets(active);
        }
        return r;
    }

    const ContractRow& m_row;
    std::vector<u8> m_image;
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    sim::Host m_host{m_board};
    sim::Loader m_loader{m_kernel};
    FlashAlg64* m_alg = nullptr;
    u32 m_handover_error = 0;
    std::array<std::unique_ptr<sim::NandPackage>, 4> m_chips;
};

}  // namespace test
