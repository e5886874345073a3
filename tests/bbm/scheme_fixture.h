// A scheme of the registry built on a small device, with the host registered.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_algorithm.h"

namespace test {

// The same on any board; `Board` loads a module with its LoadForSchemes().
template <class Board>
class SchemeTestOn : public Board {
protected:
    void SetUp() override {
        LoadForSchemes();
        LM_Phapi::LMRegisterAPI(&this->host);
    }
    virtual void LoadForSchemes() = 0;
    void TearDown() override { Drop(); }

    // Builds scheme `id` for a device of `blocks` blocks, `maxBad` of which may be bad.
    BadBlockMgr& Make(u32 id, u32 blocks = 1024, u32 maxBad = 20, u32 mainWords = 1024, u32 spareWords = 32,
                      u8 width = 16, u32 imgBlocks = 0) {
        Drop();
        this->host.set_param("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p{blocks,
                                        imgBlocks != 0 ? imgBlocks : blocks,
                                        64,
                                        maxBad,
                                        mainWords,
                                        spareWords,
                                        &this->host,
                                        width,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
        m_mgr = BadBlockMgr::Construct(&p, nullptr);
        this->host.clear_event_log();
        return *m_mgr;
    }
    BadBlockMgr& MakeInitialized(u32 id, u32 blocks = 1024, u32 maxBad = 20) {
        Make(id, blocks, maxBad);
        m_mgr->Initialize();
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

// On the test build's bare module: its AlgoCreate builds nothing, so the pool starts empty.
class SchemeTest : public SchemeTestOn<AlgoBoard> {
protected:
    void LoadForSchemes() override { LoadBare(); }
};

}  // namespace test
