// A scheme of the registry built on a small device, with the host registered.
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "include/DevParms.h"
#include "include/ImagePageInfo.h"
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

    // Builds scheme `id` for a device of `blocks` blocks of `pagesPerBlock` pages, `maxBad` of which
    // may be bad, and an image of `imgBlocks` blocks (0: the device's).
    BadBlockMgr& Make(u32 id, u32 blocks = 1024, u32 maxBad = 20, u32 mainWords = 1024, u32 spareWords = 32,
                      u8 width = 16, u32 imgBlocks = 0, u32 pagesPerBlock = 64) {
        Drop();
        this->host.set_param("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p{blocks,
                                        imgBlocks != 0 ? imgBlocks : blocks,
                                        pagesPerBlock,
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
    std::array<u32, 4> Translate(u32 logical) {
        std::array<u32, 4> phys{};
        m_mgr->BlockNumTranslate(logical, phys.data());
        return phys;
    }
    // A page as the scheme hands it out.
    struct SchemePage {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        std::array<u8*, 4> data{};
        // The first `bytes` of socket index d's page; empty when that socket gets none.
        [[nodiscard]] std::vector<u8> Of(u32 d, u32 bytes) const {
            const u8* p = mode == BadBlockMgr::DATA_MODE_ALL_DUTS ? data[0] : data[d];
            return p != nullptr ? std::vector<u8>(p, p + bytes) : std::vector<u8>{};
        }
    };
    SchemePage PageData(u32 blk, u32 page, ImagePageInfo& w) {
        SchemePage p;
        m_mgr->PageDataGet(blk, page, p.mode, p.data.data(), w);
        return p;
    }
    // Gives the host `file` as the image of a device whose blocks are `blockBytes` long, one
    // sector a block, of which the first `blocks` are described; windows of `windowBlocks`.
    void SetImage(std::vector<u8> file, u32 blocks, u32 blockBytes, u32 wordBytes, u32 windowBlocks = 4) {
        m_sectors.clear();
        for (u32 b = 0; b < blocks; ++b) {
            m_sectors.push_back(DEVSECTOR{b * (blockBytes / wordBytes), (b + 1) * (blockBytes / wordBytes) - 1});
        }
        this->host.set_image(std::move(file), m_sectors.data(), blocks, wordBytes, windowBlocks);
    }
    // A window over all of `bytes`, as the image from block 0.
    static ImagePageInfo WindowOver(std::vector<u8>& bytes, u32 blocks) {
        ImagePageInfo w;
        w.beg_data_p = bytes.data();
        w.end_data_p = bytes.data() + bytes.size() - 1;
        w.num_blks = blocks;
        return w;
    }
    void Drop() {
        if (m_mgr != nullptr) {
            m_mgr->DeleteObj();
            m_mgr = nullptr;
        }
    }
    BadBlockMgr* m_mgr = nullptr;
    std::vector<DEVSECTOR> m_sectors;
};

// On the test build's bare module: its AlgoCreate builds nothing, so the pool starts empty.
class SchemeTest : public SchemeTestOn<AlgoBoard> {
protected:
    void LoadForSchemes() override { LoadBare(); }
};

}  // namespace test
