// The program tests' scheme: identity layout shifted per socket, with the per-socket pages, the
// pre-programming entries and the on-die ECC wishes of the test's layout.
#include "tests/stdnand/program_fixture.h"

#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\program_fixture"

namespace test {

ProgLayout& Layout() {
    static ProgLayout layout;
    return layout;
}

class ProgTestScheme final : public BBMgr_None {
public:
    using BBMgr_None::BBMgr_None;

    u32 NumBlocksProgGet() override { return Layout().prog_blocks != 0 ? Layout().prog_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < 4; ++d) {
            physBlk[d] = logBlk + Layout().offset[d];
        }
    }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        Layout().data_calls.emplace_back(blk, page);
        const u64 at = (u64{blk - ipi.beg_blk} * m_pages_per_blk + page) * m_tot_page_sz_bytes;
        if (blk < ipi.beg_blk || at + m_tot_page_sz_bytes > static_cast<u64>(ipi.end_data_p - ipi.beg_data_p) + 1) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        u8* p = ipi.beg_data_p + at;
        mode = DATA_MODE_ALL_DUTS;
        for (u32 d = 0; d < 4; ++d) {
            data[d] = p;
        }
        const auto it = Layout().per_socket.find({blk, page});
        if (it != Layout().per_socket.end()) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < 4; ++d) {
                data[d] = (it->second & (1U << d)) != 0 ? p : nullptr;
            }
        }
        return 0;
    }
    int GetNumBlocksPreProg() override { return static_cast<int>(Layout().pre_prog.size()); }
    int GetPreProgBlock(u32 i, u32* info) override {
        const ProgLayout::PreProg& e = Layout().pre_prog.at(i);
        for (u32 d = 0; d < 4; ++d) {
            info[d] = e.phys[d];
        }
        return static_cast<int>(e.logical);
    }
    u8 QueryExpOnChipECCState(int blk) override {
        const auto it = Layout().ecc.find(static_cast<u32>(blk));
        return it != Layout().ecc.end() ? it->second : 0;
    }
};

}  // namespace test

using test::ProgTestScheme;
BB_SCHEME(ProgTestScheme, test::kProgSchemeId, "Program Test Layout");
