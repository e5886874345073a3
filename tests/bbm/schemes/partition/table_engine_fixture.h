// Tables on chips: a whole job through the engine on a small generic device, a power cycle of the
// chips and the detection that follows it.
#pragma once

#include <set>

#include "tests/stdnand/engine_fixture.h"

namespace test {

class TableEngineTest : public EngineBoard {
protected:
    // The host's step codes of erase and verify (word 0 of CurrentOpGet).
    static constexpr int kStepErase = 2;
    static constexpr int kStepVerify = 5;

    // 8 pages a block of 2048 + 64 bytes, 64 blocks.
    static GenericNandGeometry Device(u32 width) {
        GenericNandGeometry g;
        g.width = width;
        g.pages_per_block = 8;
        g.blocks = 64;
        g.max_bad_blocks = 4;
        return g;
    }
    void TearDown() override {
        if (m_started) {
            Finish();
        }
    }
    // Loads the module and gives the host `image`.
    StdNand& StartWith(const std::vector<u8>& image) {
        StdNand& e = Start();
        m_started = true;
        host.set_image(image, e.GetDevSectors(), e.GetNumSectors(), e.GetDevParms()->data_width / 8U, 16);
        return e;
    }
    // Power-up, erase, program and verify; the operations' results, in that order.
    std::vector<int> Job() {
        StdNand& e = Engine();
        std::vector<int> results;
        e.PowerUp();
        host.set_current_op(kStepErase);
        results.push_back(e.Erase());
        for (const int code : {static_cast<int>(JOB_CODE_PROGRAM), kStepVerify}) {
            host.set_current_op(code);
            host.ImagePageInfoReset(0);
            ImagePageInfo w;
            int r = 0;
            while (r == 0 && host.ImagePageInfoNext(&w) && w.num_blks != 0) {
                r = code == JOB_CODE_PROGRAM ? e.Program(w) : e.Verify(w);
            }
            results.push_back(r);
        }
        return results;
    }
    void PowerCycle() {
        for (u32 d = 0; d < 4; ++d) {
            Chip(d).power_cycle();
        }
    }
    // The blocks the last power-up found bad on socket index d.
    std::set<u32> FoundBad(u32 d) {
        std::set<u32> bad;
        for (u32 b = 0; b < Geometry().total_blocks(); ++b) {
            if ((Engine().m_PrimaryBadBlockInfo_p[b] & (1U << d)) != 0) {
                bad.insert(b);
            }
        }
        return bad;
    }

private:
    bool m_started = false;
};

}  // namespace test
