// The flash file-system schemes built straight from the registry, with the pages they hand out.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {

struct Geo {
    u32 blocks;
    u32 main_words;
    u32 spare_words;
    u8 width;
    u32 pages = 64;
    u32 max_bad = 20;
    u32 img_blocks = 0;  // 0: the device's
};

// 512 bytes, byte i = (i * i + 3 i + 7) mod 251: the input of the codes' worked values.
inline std::vector<u8> Pattern512() {
    std::vector<u8> v(512);
    for (u32 i = 0; i < 512; ++i) {
        v[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    return v;
}

// Blocks first, first + step, ... (count of them).
inline std::vector<u32> Blocks(u32 first, u32 count, u32 step = 1) {
    std::vector<u32> v;
    for (u32 i = 0; i < count; ++i) {
        v.push_back(first + i * step);
    }
    return v;
}

// A scheme of the registry on the module as loaded with the engine, the host registered.
class FsTest : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u32 id, const Geo& g) {
        return Make(id, g.blocks, g.max_bad, g.main_words, g.spare_words, g.width, g.img_blocks, g.pages);
    }
    BadBlockMgr& Init(u32 id, const Geo& g) {
        Build(id, g).Initialize();
        return *m_mgr;
    }
    // Lists `bad` on the sockets of `mask` and runs the notification after a scan.
    int Scan(u16 mask, const std::vector<u32>& bad) {
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(mask, b);
        }
        return m_mgr->BadBlocksReadNotify();
    }
    // The page the scheme hands socket d for (block, page), and the mode it used.
    std::vector<u8> Page(u32 blk, u32 page, u32 d, BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        ImagePageInfo ipi{};
        const SchemePage p = PageData(blk, page, ipi);
        if (mode_out != nullptr) {
            *mode_out = p.mode;
        }
        return p.Of(d, m_mgr->m_page_sz_bytes);
    }
    // Bytes [at, at + n) of `v`.
    static std::vector<u8> Bytes(const std::vector<u8>& v, u32 at, u32 n) {
        return std::vector<u8>(v.begin() + at, v.begin() + at + n);
    }
    // Little-endian u32 at `at`.
    static u32 Le32(const std::vector<u8>& v, u32 at) {
        return v[at] | (u32{v[at + 1]} << 8) | (u32{v[at + 2]} << 16) | (u32{v[at + 3]} << 24);
    }
};

}  // namespace test
