// The flash file-system schemes built straight from the registry, with the pages they hand out.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/support/sim_fixture.h"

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

// A scheme of the registry on the module as loaded with the engine, the host registered.
class FsTest : public SimBoard {
protected:
    void SetUp() override {
        Load();
        LM_Phapi::LMRegisterAPI(&host);
    }
    void TearDown() override { Drop(); }
    void Drop() {
        if (m_mgr != nullptr) {
            m_mgr->DeleteObj();
            m_mgr = nullptr;
        }
    }
    BadBlockMgr* m_mgr = nullptr;

    BadBlockMgr& Build(u32 id, const Geo& g) {
        Drop();
        host.set_param("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p{g.blocks,
                                        g.img_blocks != 0 ? g.img_blocks : g.blocks,
                                        g.pages,
                                        g.max_bad,
                                        g.main_words,
                                        g.spare_words,
                                        &host,
                                        g.width,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
        m_mgr = BadBlockMgr::Construct(&p, nullptr);
        host.clear_event_log();
        return *m_mgr;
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
    std::array<u32, 4> Translate(u32 logical) {
        std::array<u32, 4> phys{};
        m_mgr->BlockNumTranslate(logical, phys.data());
        return phys;
    }
    // The page the scheme hands socket d for (block, page), and the mode it used.
    std::vector<u8> Page(u32 blk, u32 page, u32 d, BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        ImagePageInfo ipi{};
        m_mgr->PageDataGet(blk, page, mode, data, ipi);
        if (mode_out != nullptr) {
            *mode_out = mode;
        }
        const u8* p = mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[d] : data[0];
        return p == nullptr ? std::vector<u8>{} : std::vector<u8>(p, p + m_mgr->m_page_sz_bytes);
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
