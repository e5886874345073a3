// A skip scheme of the registry built directly on a device of any geometry, with the engine's
// module loaded and handed over (the family's test program links the engine, not the bare test
// algorithm); the algorithm is destroyed after each test.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "include/ImagePageInfo.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {

struct Geometry {
    u32 blocks = 1024;
    u32 max_bad = 20;
    u32 main_words = 2048;
    u32 spare_words = 64;
    u8 width = 8;
    u32 pages = 64;
    u32 img_blocks = 0;  // 0: the device's blocks
};

class SkipATest : public EngineSchemeTest {
protected:
    BadBlockMgr& Make(u32 id, const Geometry& g = {}) {
        m_geometry = g;
        return EngineSchemeTest::Make(id, g.blocks, g.max_bad, g.main_words, g.spare_words, g.width, g.img_blocks,
                                      g.pages);
    }
    BadBlockMgr& MakeInitialized(u32 id, const Geometry& g = {}) {
        Make(id, g);
        m_mgr->Initialize();
        return *m_mgr;
    }

    [[nodiscard]] u32 PageBytes() const {
        return (m_geometry.main_words + m_geometry.spare_words) * m_geometry.width / 8U;
    }
    // An image of `blocks` blocks whose byte i of page q is (q * 7 + i) mod 251, and a window over
    // it that starts at block `first`.
    void MakeImage(u32 blocks, u32 first = 0) {
        const u32 page = PageBytes();
        m_image.assign(u64{blocks} * m_geometry.pages * page, 0);
        for (u64 i = 0; i < m_image.size(); ++i) {
            m_image[i] = static_cast<u8>((i / page * 7 + i % page) % 251);
        }
        m_window = {};
        m_window.beg_data_p = m_image.data();
        m_window.end_data_p = m_image.data() + m_image.size() - 1;
        m_first = first;
        m_window.beg_addr = first * m_geometry.pages * page;
        m_window.beg_blk = first;
        m_window.num_blks = blocks;
    }
    u8* ImagePage(u32 blk, u32 page) {
        return m_image.data() + (u64{blk - m_first} * m_geometry.pages + page) * PageBytes();
    }
    // The page data the scheme hands out for a program of (blk, page).
    struct Pages {
        int mode;
        std::array<u8*, 4> data;
    };
    Pages Get(u32 blk, u32 page) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        Pages out{};
        m_mgr->PageDataGet(blk, page, mode, out.data.data(), m_window);
        out.mode = mode;
        return out;
    }
    std::vector<u8> Bytes(const u8* p, u32 n) const { return std::vector<u8>(p, p + n); }

    Geometry m_geometry;
    std::vector<u8> m_image;
    u32 m_first = 0;
    ImagePageInfo m_window{};
};

}  // namespace test
