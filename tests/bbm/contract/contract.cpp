// The contract run: one row's job on fresh simulated boards, checked as contract.h describes.
#include "tests/bbm/contract/contract.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "include/FlashAlg64.h"
#include "sim/board.h"
#include "sim/chips.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"

namespace test {

std::string RowName(const ::testing::TestParamInfo<ContractRow>& info) { return info.param.name; }

namespace {

enum class Kind : u8 { Standard, Accelerated, Streaming };

// The host's step codes of the operations (word 0 of CurrentOpGet).
constexpr int kStepErase = 2;
constexpr int kStepProgram = JOB_CODE_PROGRAM;
constexpr int kStepVerify = 5;

using Chips = std::array<std::vector<u8>, 4>;
using BadSets = std::array<std::vector<u32>, 4>;

// One job's outcome.
struct Outcome {
    bool raised = false;
    std::string error;  // the raised error, or the first operation that did not return 0
    u8 failed = 0;      // the host's failed sockets, by index
    Chips chips;        // whole-array dumps
    std::vector<std::string> misuse;
    u32 kept = 0;     // host buffers left after signal 4
    std::string log;  // the event log, for messages
};

std::vector<u8> StandardImage(const ContractRow& row, u32 blocks) {
    const GenericNandGeometry& g = row.device;
    const u32 page = g.main_bytes + g.spare_bytes;
    std::vector<u8> image(u64{blocks} * g.pages_per_block * page);
    u32 x = row.id * 2654435761U + 1;
    for (u8& b : image) {
        x = x * 1103515245U + 12345U;
        b = static_cast<u8>(x >> 16);
    }
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < 2 && p < g.pages_per_block; ++p) {
            const u64 at = (u64{b} * g.pages_per_block + p) * page + g.main_bytes;
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), g.spare_bytes, u8{0xFF});
        }
    }
    if (row.edit_image) {
        row.edit_image(image, g);
    }
    return image;
}

// A board with the module loaded and its algorithm handed over; runs jobs on sets of chips.
class ContractBoard {
public:
    ContractBoard(const ContractRow& row, Kind kind, const std::vector<u8>& image) : m_row(row), m_image(image) {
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
        std::set<u32> off(row.deselect.begin(), row.deselect.end());
        m_host.set_selection(SECTOR_CLASS_PROGRAM, true, off);
        m_host.set_selection(SECTOR_CLASS_ERASE, true, off);
        m_loader.load();
        VXAlgorithm* alg = m_loader.hand_over(&m_host);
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

    // Erase, program, verify and power-down on fresh chips with `bad`; `first` runs Initialize.
    Outcome Job(const BadSets& bad, bool first) {
        Outcome out;
        if (m_alg == nullptr) {
            out.raised = true;
            out.error = "the module built no algorithm";
            return out;
        }
        const sim::NandGeometry geometry = sim::ChipGeometry(m_row.device);
        for (u32 d = 0; d < 4; ++d) {
            m_chips[d] = std::make_unique<sim::NandPackage>(geometry, m_kernel);
            for (u32 b : bad[d]) {
                m_chips[d]->mark_factory_bad(b);
            }
            m_board.controller().insert(d, *m_chips[d]);
        }
        m_host.new_job();
        m_host.set_active_sockets(0x0F);
        std::string phase = "initialize";
        try {
            if (first) {
                m_alg->Initialize();
            }
            phase = "power-up";
            m_alg->PowerUp();
            const std::pair<const char*, int> ops[] = {
                {"erase", kStepErase}, {"program", kStepProgram}, {"verify", kStepVerify}};
            for (const auto& [name, code] : ops) {
                phase = name;
                m_host.set_current_op(code);
                const int r = Operation(code);
                if (r != 0) {
                    out.error = phase + " returned " + std::to_string(r);
                    break;
                }
            }
        } catch (const sim::HostError& e) {
            out.raised = true;
            out.error = phase + " raised " + std::to_string(e.code) + " " + e.message;
        }
        if (phase != "initialize") {
            m_host.set_abort(out.raised);
            try {
                m_alg->PowerDown();
            } catch (const sim::HostError& e) {
                out.raised = true;
                out.error += "; power-down raised " + std::to_string(e.code) + " " + e.message;
            }
            m_host.set_abort(false);
        }
        out.failed = m_host.failed_sockets();
        for (u32 d = 0; d < 4; ++d) {
            out.chips[d] = m_chips[d]->dump();
            const sim::NandMisuse& m = m_chips[d]->misuse();
            for (const auto& [blk, page] : m.programmed_twice) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": page " + std::to_string(page) +
                                     " of block " + std::to_string(blk) + " programmed twice");
            }
            for (u32 blk : m.bad_block_programmed) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": bad block " + std::to_string(blk) +
                                     " programmed");
            }
            for (u32 blk : m.bad_block_erased) {
                out.misuse.push_back("socket index " + std::to_string(d) + ": bad block " + std::to_string(blk) +
                                     " erased");
            }
        }
        for (const std::string& line : m_host.event_log()) {
            out.log += line + "\n";
        }
        return out;
    }

    // Destroys the algorithm; answers the host buffers left behind.
    u32 Destroy() {
        EXPECT_TRUE(m_loader.destroy());
        return m_host.mem_outstanding();
    }

private:
    int Operation(int code) {
        if (code == kStepErase) {
            return m_alg->Erase();
        }
        m_host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (m_host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            const int r = code == kStepProgram ? m_alg->Program(w) : m_alg->Verify(w);
            if (r != 0) {
                return r;
            }
        }
        return 0;
    }

    const ContractRow& m_row;
    std::vector<u8> m_image;
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    sim::Host m_host{m_board};
    sim::Loader m_loader{m_kernel};
    FlashAlg64* m_alg = nullptr;
    std::array<std::unique_ptr<sim::NandPackage>, 4> m_chips;
};

BadSets DefaultBad(const ContractRow& row) {
    BadSets bad = row.bad;
    if (!row.bad_blocks) {
        return BadSets{};
    }
    if (std::all_of(bad.begin(), bad.end(), [](const std::vector<u32>& v) { return v.empty(); })) {
        const u32 blocks = row.device.blocks;
        bad = {std::vector<u32>{3}, std::vector<u32>{5, blocks / 2}, std::vector<u32>{1, 9, blocks - 3},
               std::vector<u32>{}};
    }
    return bad;
}

std::string Misuse(const Outcome& o) {
    std::string s;
    for (const std::string& m : o.misuse) {
        s += m + "\n";
    }
    return s;
}

// A page as the comparison sees it: with `on_die` the bytes the chip's on-die ECC owns (8 to 15 of
// every 16 spare bytes) are left out.
std::string PageKey(const u8* p, const GenericNandGeometry& g, bool on_die) {
    std::string key(reinterpret_cast<const char*>(p), g.main_bytes + g.spare_bytes);
    if (on_die) {
        for (u32 at = g.main_bytes; at < key.size(); ++at) {
            if ((at - g.main_bytes) % 16U >= 8U) {
                key[at] = 0;
            }
        }
    }
    return key;
}

// Every carried page of the image is found on the chip, spare area included.
void ExpectImageOnChip(const ContractRow& row, const std::vector<u8>& image, const std::vector<u8>& chip, u32 d) {
    const GenericNandGeometry& g = row.device;
    const u32 page = g.main_bytes + g.spare_bytes;
    std::set<std::string> pages[2];
    for (u64 at = 0; at + page <= chip.size(); at += page) {
        pages[0].emplace(PageKey(chip.data() + at, g, false));
        if (row.on_die_ecc) {
            pages[1].emplace(PageKey(chip.data() + at, g, true));
        }
    }
    const u32 blocks = static_cast<u32>(image.size() / (u64{page} * g.pages_per_block));
    u32 missing = 0;
    std::string first;
    for (u32 b = 0; b < blocks; ++b) {
        if (std::find(row.deselect.begin(), row.deselect.end(), b) != row.deselect.end()) {
            continue;
        }
        const bool on_die = row.on_die_ecc && row.on_die_ecc(b);
        for (u32 p = 0; p < g.pages_per_block; ++p) {
            if (row.carried && !row.carried(b, p)) {
                continue;
            }
            const u64 at = (u64{b} * g.pages_per_block + p) * page;
            if (pages[on_die ? 1 : 0].count(PageKey(image.data() + at, g, on_die)) == 0) {
                if (missing++ == 0) {
                    first = "block " + std::to_string(b) + " page " + std::to_string(p);
                }
            }
        }
    }
    EXPECT_EQ(missing, 0U) << "socket index " << d << ": " << missing << " image pages not found, the first " << first;
}

u32 ImageBlocks(const ContractRow& row) {
    return row.image_blocks != 0 ? row.image_blocks : row.device.blocks - row.device.max_bad_blocks;
}

}  // namespace

TEST_P(Contract, LayoutIsSound) {
    const ContractRow& row = GetParam();
    const std::vector<u8> image = StandardImage(row, ImageBlocks(row));
    const BadSets bad = DefaultBad(row);

    Outcome standard;
    {
        ContractBoard board(row, Kind::Standard, image);
        standard = board.Job(bad, true);
        ASSERT_FALSE(standard.raised) << standard.error << "\n" << standard.log;
        ASSERT_TRUE(standard.error.empty()) << standard.error << "\n" << standard.log;
        EXPECT_EQ(standard.failed, 0) << standard.log;
        EXPECT_TRUE(standard.misuse.empty()) << Misuse(standard);
        for (u32 d = 0; d < 4; ++d) {
            ExpectImageOnChip(row, image, standard.chips[d], d);
        }
        // A second set of chips on the same load ends up as the first did.
        const Outcome again = board.Job(bad, false);
        EXPECT_TRUE(again.error.empty()) << again.error << "\n" << again.log;
        EXPECT_EQ(again.failed, 0) << again.log;
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_TRUE(again.chips[d] == standard.chips[d]) << "second set, socket index " << d;
        }
        EXPECT_LE(board.Destroy(), row.kept_buffers) << "host buffers left behind";
    }
    {
        ContractBoard board(row, Kind::Accelerated, image);
        const Outcome accel = board.Job(bad, true);
        EXPECT_TRUE(accel.error.empty()) << accel.error << "\n" << accel.log;
        EXPECT_EQ(accel.failed, 0) << accel.log;
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_TRUE(accel.chips[d] == standard.chips[d]) << "accelerated, socket index " << d;
        }
        EXPECT_LE(board.Destroy(), row.kept_buffers);
    }
    {
        ContractBoard board(row, Kind::Streaming, image);
        const Outcome streamed = board.Job(bad, true);
        const bool refused = !streamed.error.empty() || streamed.failed != 0;
        bool same = !refused;
        for (u32 d = 0; d < 4 && same; ++d) {
            same = streamed.chips[d] == standard.chips[d];
        }
        switch (row.streamed) {
            case Streamed::Same:
                EXPECT_TRUE(same) << "streaming: " << streamed.error << "\n" << streamed.log;
                break;
            case Streamed::Refuses:
                EXPECT_TRUE(refused) << "streaming passed";
                break;
            case Streamed::Either:
                EXPECT_TRUE(same || refused) << "streaming passed with other chips";
                break;
        }
        EXPECT_TRUE(streamed.misuse.empty()) << Misuse(streamed);
        board.Destroy();
    }
    if (row.bad_blocks) {
        // Socket index 0 has too many bad blocks: it fails, the others finish as before.
        BadSets worse = bad;
        worse[0] = row.too_many;
        if (worse[0].empty()) {
            for (u32 b = 1; b <= row.device.max_bad_blocks + 1; ++b) {
                worse[0].push_back(b);
            }
        }
        ContractBoard board(row, Kind::Standard, image);
        const Outcome o = board.Job(worse, true);
        EXPECT_EQ(o.failed & 0x1, 0x1) << "the chip with too many bad blocks passed: " << o.error << "\n" << o.log;
        EXPECT_EQ(o.failed & 0xE, 0) << o.log;
        for (u32 d = 1; d < 4; ++d) {
            EXPECT_TRUE(o.chips[d] == standard.chips[d]) << "socket index " << d << " beside the failed one";
        }
        EXPECT_TRUE(o.misuse.empty()) << Misuse(o);
        EXPECT_LE(board.Destroy(), row.kept_buffers);
    }
}

}  // namespace test
