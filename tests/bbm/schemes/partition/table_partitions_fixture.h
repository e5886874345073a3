// Direct tests of the partition schemes with tables: a scheme on a small device, with an image
// the host serves block by block.
#pragma once

#include <array>
#include <vector>

#include "tests/bbm/scheme_fixture.h"

namespace test {

// The family's tests link the engine, so the scheme is built beside the engine's module (loaded,
// not handed over) rather than on the test build's bare one.
class TablePartitionsTest : public SchemeTestOn<SimBoard> {
protected:
    static constexpr u32 kDataBufferBytes = 0x80000;

    void LoadForSchemes() override {
        Load();
        host.set_data_buffer_size(kDataBufferBytes);
    }
    // Scheme `id` on an x8 device of 2048 + 64 bytes a page and 64 pages a block.
    BadBlockMgr& MakeX8(u32 id, u32 blocks, u32 maxBad) { return Make(id, blocks, maxBad, 2048, 64, 8); }

    // Gives the host an image of whole blocks of the last made scheme's geometry.
    void SetImage(std::vector<u8> image) {
        const BadBlockMgr& m = *m_mgr;
        const u32 blockBytes = m.m_pages_per_blk * m.m_page_sz_bytes;
        const u32 blocks = static_cast<u32>((image.size() + blockBytes - 1) / blockBytes);
        SchemeTestOn::SetImage(std::move(image), blocks, blockBytes, m.m_dev_word_size, 64);
    }
    // The blocks below `end` that are selected for programming.
    std::vector<u32> Selected(u32 end) {
        std::vector<u32> on;
        for (u32 b = 0; b < end; ++b) {
            if (host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) {
                on.push_back(b);
            }
        }
        return on;
    }
    static std::vector<u32> Range(u32 first, u32 last) {
        std::vector<u32> v;
        for (u32 b = first; b <= last; ++b) {
            v.push_back(b);
        }
        return v;
    }
    static std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

}  // namespace test
