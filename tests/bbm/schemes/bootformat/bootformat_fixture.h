// A scheme of the registry built directly on a small device, with the engine's module loaded (the
// family's test program links the engine, so the bare test algorithm is not there).
#pragma once

#include <initializer_list>

#include "bbm/BadBlockMgr.h"
#include "tests/support/sim_fixture.h"

namespace test {

class BootFormatTest : public SimBoard {
protected:
    void SetUp() override {
        Load();
        LM_Phapi::LMRegisterAPI(&host);
    }
    void TearDown() override { Drop(); }

    // Builds scheme `id` for a device of `blocks` blocks, `maxBad` of which may be bad.
    BadBlockMgr& Make(u32 id, u32 blocks = 1024, u32 maxBad = 20, u32 mainWords = 1024, u32 spareWords = 32,
                      u8 width = 16, u32 imgBlocks = 0, u32 pagesPerBlock = 64) {
        Drop();
        host.set_param("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p{blocks,
                                        imgBlocks != 0 ? imgBlocks : blocks,
                                        pagesPerBlock,
                                        maxBad,
                                        mainWords,
                                        spareWords,
                                        &host,
                                        width,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
        m_mgr = BadBlockMgr::Construct(&p, nullptr);
        host.clear_event_log();
        return *m_mgr;
    }
    // Reports the blocks of `bad` as bad on the sockets of `mask`, as a detection does.
    void Report(u16 mask, std::initializer_list<u32> bad) {
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(mask, b);
        }
    }
    void Drop() {
        if (m_mgr != nullptr) {
            m_mgr->DeleteObj();
            m_mgr = nullptr;
        }
    }
    BadBlockMgr* m_mgr = nullptr;
};

}  // namespace test
