// The program tests' board: a generic device, a scheme whose layout each test sets (a physical
// offset per socket, pages that only some sockets get, blocks to pre-program, on-die ECC per
// block), the engine as power-up leaves it, and the expected chip contents worked out here.
#pragma once

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {

// The layout of the test scheme, in force while a test runs.
struct ProgLayout {
    std::array<u32, 4> offset{};  // physical block = logical block + offset[socket index]
    u32 prog_blocks = 0;          // the scheme's block count; 0: every block of the device
    // Pages given per socket: (logical block, page) -> the sockets that get data.
    std::map<std::pair<u32, u32>, u8> per_socket;
    struct PreProg {
        u32 logical;
        std::array<u32, 4> phys;
    };
    std::vector<PreProg> pre_prog;
    std::map<u32, u8> ecc;                        // logical block -> sockets whose block wants on-die ECC
    std::vector<std::pair<u32, u32>> data_calls;  // PageDataGet, in order
};
ProgLayout& Layout();

inline constexpr u32 kProgSchemeId = 0x3F1;

class ProgramBoard : public EngineBoard {
protected:
    ProgramBoard() {
        Layout() = ProgLayout{};
        host.set_param("Bad block handling type", kProgSchemeId);
    }
    // Destroys the algorithm by signal 4: nothing it took from the host may be left behind.
    void TearDown() override {
        if (m_started) {
            Finish();
            EXPECT_EQ(host.mem_outstanding(), 0U);
        }
    }

    // The generic device of `g` in four sockets (those of `recorded` with their bus recorded), the
    // engine initialised and prepared.
    StdNand& StartWith(const GenericNandGeometry& g, u8 recorded = 0) {
        UseGeneric(g);
        InsertChips(0x0F, {}, recorded);
        StdNand& e = Start();
        m_started = true;
        PowerUpState();
        return e;
    }
    // The generic device of `g` with factory-bad blocks per socket index, initialised and powered
    // up by the engine itself.
    StdNand& StartPowered(const GenericNandGeometry& g, const std::vector<std::vector<u32>>& bad) {
        UseGeneric(g);
        InsertChips(0x0F, bad);
        StdNand& e = Start();
        m_started = true;
        e.PowerUp();
        return e;
    }
    // This build's device in four sockets, the engine initialised and prepared.
    StdNand& StartThisDevice() {
        InsertChips();
        StdNand& e = Start();
        m_started = true;
        PowerUpState();
        return e;
    }
    // What power-up leaves for Program: the first call pending, no socket off, no marks to write.
    void PowerUpState() {
        StdNand& e = Engine();
        e.m_FirstCallFlags = 0xFF;
        e.m_DisabledDutMask = 0;
        e.m_MarkBadResult = 2;
        e.m_OnChipECCMask = 0xF0;
    }
    // The host's image, for the blocks the engine reads through ImageBufGet.
    void HostImage(const std::vector<u8>& image) {
        const GenericNandGeometry g = Generic();
        host.set_image(image, Engine().GetDevSectors(), g.blocks, g.width / 8U);
    }

    GenericNandGeometry Generic() const { return m_g; }
    void UseGeneric(const GenericNandGeometry& g) {
        m_g = g;
        EngineBoard::UseGeneric(g);
    }

    // The bytes of page (blk, page) of `image` from block 0.
    std::vector<u8> ImagePage(const std::vector<u8>& image, u32 blk, u32 page) const {
        const u64 at = (u64{blk} * PagesPerBlock() + page) * PageBytes();
        return {image.begin() + static_cast<std::ptrdiff_t>(at),
                image.begin() + static_cast<std::ptrdiff_t>(at + PageBytes())};
    }
    std::vector<u8> Erased() const { return std::vector<u8>(PageBytes(), 0xFF); }

    // Socket d holds logical block `blk` of `image` at its physical block, page for page, except
    // for the pages in `blank` (left erased).
    void ExpectBlock(u32 d, const std::vector<u8>& image, u32 blk, const std::set<u32>& blank = {}) {
        const u32 phys = blk + Layout().offset[d];
        for (u32 p = 0; p < PagesPerBlock(); ++p) {
            const std::vector<u8> want = blank.count(p) != 0 ? Erased() : ImagePage(image, blk, p);
            ASSERT_EQ(Chip(d).read_page(phys, p), want) << "socket index " << d << " block " << blk << " page " << p;
        }
    }
    void ExpectBlockErased(u32 d, u32 phys) {
        for (u32 p = 0; p < PagesPerBlock(); ++p) {
            ASSERT_TRUE(Chip(d).page_erased(phys, p)) << "socket index " << d << " block " << phys << " page " << p;
        }
    }
    // Makes page `page` of logical block `blk` all 0xFF in `image`, or all but one byte.
    void FreePage(std::vector<u8>& image, u32 blk, u32 page, bool oneByteSet = false) const {
        const u64 at = (u64{blk} * PagesPerBlock() + page) * PageBytes();
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), PageBytes(), 0xFF);
        if (oneByteSet) {
            image[at + 7] = 0x5A;
        }
    }

private:
    GenericNandGeometry m_g;
    bool m_started = false;
};

// A small x8 large-page device and its x16 form.
inline GenericNandGeometry SmallDevice(u32 width = 8, u32 dies = 1) {
    GenericNandGeometry g;
    g.width = width;
    g.main_bytes = 2048;
    g.spare_bytes = 64;
    g.pages_per_block = 16;
    g.blocks = 64;
    g.max_bad_blocks = 4;
    g.dies = dies;
    return g;
}

}  // namespace test
