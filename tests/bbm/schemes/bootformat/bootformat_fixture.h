// A scheme of the registry built directly on a small device, with the engine's module loaded (the
// family's test program links the engine, so the bare test algorithm is not there).
#pragma once

#include <initializer_list>
#include <set>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {

class BootFormatTest : public EngineSchemeTest {
protected:
    // Socket d's physical block for `logical`.
    u32 Phys(u32 logical, u32 d = 0) {
        u32 phys[4] = {};
        m_mgr->BlockNumTranslate(logical, phys);
        return phys[d];
    }
    // No rule that takes blocks out of the job drops image data the scheme places: every logical
    // block below `count` that some socket maps to a block (anything but the device's last block
    // `devBlocks` - 1, where an unmapped block lands) is selected, unless the format leaves it out
    // by design (`leftOut`, worked out from its rules), which must then be deselected.
    void ExpectMappedBlocksSelected(u32 count, u32 devBlocks, const std::set<u32>& leftOut = {}) {
        for (u32 l = 0; l < count; ++l) {
            const bool selected = host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l);
            if (leftOut.count(l) != 0) {
                EXPECT_FALSE(selected) << "logical block " << l << " is left out by the format";
                continue;
            }
            u32 phys[4] = {};
            m_mgr->BlockNumTranslate(l, phys);
            for (u32 d = 0; d < 4; ++d) {
                EXPECT_TRUE(phys[d] == devBlocks - 1 || selected)
                    << "logical block " << l << " goes to block " << phys[d] << " on socket index " << d
                    << " but is left out of the job";
            }
        }
    }
    // What the scheme hands out for page `page` of block `blk` to socket d, over a window whose only
    // block `block` (the image's bytes of that block) is; null when nothing is written there.
    const u8* HandedPage(u32 blk, u32 page, u32 d, std::vector<u8>& block, bool* perSocket = nullptr) {
        ImagePageInfo ipi;
        ipi.beg_data_p = block.data();
        ipi.end_data_p = block.data() + block.size() - 1;
        ipi.beg_addr = static_cast<u32>(u64{blk} * block.size());
        ipi.beg_blk = blk;
        ipi.num_blks = 1;
        BadBlockMgr::DATA_MODE_E mode{};
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, mode, data, ipi);
        if (perSocket != nullptr) {
            *perSocket = mode == BadBlockMgr::DATA_MODE_PER_DUT;
        }
        return mode == BadBlockMgr::DATA_MODE_ALL_DUTS ? data[0] : data[d];
    }
    // `n` bytes of a page from `at`; the little-endian bytes of u32 values.
    static std::vector<u8> Bytes(const std::vector<u8>& p, u32 at, u32 n) {
        return {p.begin() + at, p.begin() + at + n};
    }
    static std::vector<u8> Le32s(std::initializer_list<u32> values) {
        std::vector<u8> v;
        for (u32 x : values) {
            for (u32 b = 0; b < 4; ++b) {
                v.push_back(static_cast<u8>(x >> (8 * b)));
            }
        }
        return v;
    }
    // The host's image: `file`, in sectors of one block of `blockBytes` bytes (x8 addressing).
    void PublishBlocks(const std::vector<u8>& file, u32 blockBytes) {
        const u32 blocks = static_cast<u32>(file.size() / blockBytes);
        m_sectors.assign(blocks, DEVSECTOR{});
        for (u32 i = 0; i < blocks; ++i) {
            m_sectors[i].first = i * blockBytes;
            m_sectors[i].last = (i + 1) * blockBytes - 1;
        }
        host.set_image(file, m_sectors.data(), blocks, 1);
    }
    // The page handed out for block `blk` of `file` (blocks of `blockBytes`), `pageBytes` long.
    std::vector<u8> FilePage(const std::vector<u8>& file, u32 blockBytes, u32 pageBytes, u32 blk, u32 page, u32 d,
                             bool* generated) {
        std::vector<u8> block(file.begin() + static_cast<std::ptrdiff_t>(u64{blk} * blockBytes),
                              file.begin() + static_cast<std::ptrdiff_t>(u64{blk + 1} * blockBytes));
        const u8* p = HandedPage(blk, page, d, block, generated);
        return std::vector<u8>(p, p + pageBytes);
    }
};

}  // namespace test
