// Erase, verify, read and blank check on the simulated board: small generic devices in four
// sockets with their own bad blocks, chips filled as a program through the skip scheme would
// leave them (worked out here from the chips' bad blocks, apart from the engine), and a recorder
// of the cycles each chip sees.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sim/controller.h"
#include "tests/stdnand/engine_fixture.h"
#include "tests/stdnand/test_scheme.h"

namespace test {

// A command or an address byte a chip took.
struct BusStep {
    enum Kind { Command, Address } kind;
    u32 value;
    bool operator==(const BusStep&) const = default;
};

// Names a parameterised case by its `name` field.
struct ByName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

class OpsBoard : public EngineBoard {
protected:
    static constexpr u32 kMaxBad = 4;

    // An x8 large-page device of 64 blocks of 8 pages: address style 2, two-cycle reads.
    static GenericNandGeometry X8(u32 dies = 1) {
        GenericNandGeometry g;
        g.width = 8;
        g.main_bytes = 2048;
        g.spare_bytes = 64;
        g.pages_per_block = 8;
        g.blocks = 64;
        g.max_bad_blocks = kMaxBad;
        g.dies = dies;
        return g;
    }
    static GenericNandGeometry X16() {
        GenericNandGeometry g = X8();
        g.width = 16;
        g.dev_id = 0xCA;
        return g;
    }

    OpsBoard() {
        g_scheme = TestSchemeKnobs{};
        host.set_param("Bad block handling type", 1);  // skip bad blocks
    }
    // Destroys the algorithm by signal 4, so that nothing it holds is left behind.
    void TearDown() override {
        if (m_dev != nullptr) {
            Finish();
        }
    }

    // Selects the test scheme for the next Up.
    void UseTestScheme() { host.set_param("Bad block handling type", TestSchemeKnobs::kId); }

    // Four chips of `g` (null: this build's device) with factory-bad blocks per socket index;
    // loads, initialises and powers the engine up. Job parameters set on the host before count.
    StdNand& Up(const GenericNandGeometry* g, const std::vector<std::vector<u32>>& bad = {}) {
        Insert(g, bad);
        Power();
        return Engine();
    }
    // The first half of Up: the chips (those of `recorded` with their bus recorded), and the
    // engine loaded and initialised; faults that power-up is to meet go in between.
    StdNand& Insert(const GenericNandGeometry* g, const std::vector<std::vector<u32>>& bad = {}, u8 recorded = 0x0F) {
        if (g != nullptr) {
            UseGeneric(*g);
        }
        m_bad = bad;
        m_bad.resize(4);
        for (auto& list : m_bad) {
            std::sort(list.begin(), list.end());
        }
        InsertChips(0x0F, m_bad, recorded);
        StdNand& e = Start();
        m_dev = e.GetDevParms();
        return e;
    }
    // The second half: power-up, and nothing recorded of it.
    void Power() {
        Engine().PowerUp();
        g_scheme.new_image_notified = 0;  // Initialize tells the scheme too
        host.clear_event_log();
        host.clear_reports();
        ClearCycles();
    }

    // The physical block of logical block `logical` on socket d: the (logical+1)-th good block.
    u32 Phys(u32 d, u32 logical) const {
        u32 b = 0;
        for (u32 good = 0;; ++b) {
            if (!std::binary_search(m_bad[d].begin(), m_bad[d].end(), b) && good++ == logical) {
                return b;
            }
        }
    }

    // Writes one page (main then spare, as the image holds it) into chip d.
    void Put(u32 d, u32 blk, u32 page, const u8* bytes) {
        for (u32 i = 0; i < PageBytes(); ++i) {
            Chip(d).poke(blk, page, i, bytes[i]);
        }
    }
    // Lays logical blocks [first, first + count) of `image` out on every chip, as programming
    // through the skip scheme does.
    void LayOut(const std::vector<u8>& image, u32 first, u32 count) {
        const u32 page = PageBytes();
        for (u32 d = 0; d < 4; ++d) {
            for (u32 b = first; b < first + count; ++b) {
                for (u32 p = 0; p < PagesPerBlock(); ++p) {
                    Put(d, Phys(d, b), p, image.data() + (u64{b} * PagesPerBlock() + p) * page);
                }
            }
        }
    }
    // Flips bit `bit` of byte `byte` of a page on chip d: the chip reads it back inverted.
    void Flip(u32 d, u32 blk, u32 page, u32 byte, u32 bit) {
        Chip(d).faults().flip_bits.push_back({blk, page, byte, bit});
    }

    // The commands and address bytes chip d took, in order.
    std::vector<BusStep> Steps(u32 d) {
        std::vector<BusStep> out;
        for (const auto& c : Bus(d).cycles()) {
            if (c.kind == Recorder::Kind::Command) {
                out.push_back({BusStep::Command, c.value});
            } else if (c.kind == Recorder::Kind::Address) {
                out.push_back({BusStep::Address, c.value});
            }
        }
        return out;
    }
    u32 CountCommand(u32 d, u32 cmd) {
        const std::vector<u32> all = Bus(d).commands();
        return static_cast<u32>(std::count(all.begin(), all.end(), cmd));
    }
    // The first row byte of every erase chip d took, in order.
    std::vector<u32> EraseRows(u32 d) {
        const std::vector<BusStep> all = Steps(d);
        std::vector<u32> rows;
        for (u32 i = 0; i + 1 < all.size(); ++i) {
            if (all[i] == BusStep{BusStep::Command, 0x60} && all[i + 1].kind == BusStep::Address) {
                rows.push_back(all[i + 1].value);
            }
        }
        return rows;
    }
    void ClearCycles() {
        for (u32 d = 0; d < 4; ++d) {
            if (Recorded(d)) {
                Bus(d).clear();
            }
        }
    }
    // The sockets (by index) the host has a failure for.
    u8 Failed() const { return host.failed_sockets(); }
    bool LogHas(const std::string& text) const {
        const auto& log = host.event_log();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    // The operations and masks of the reports so far, with their addresses.
    std::vector<std::tuple<u32, u8, u32, u16>> Reports() const {
        std::vector<std::tuple<u32, u8, u32, u16>> out;
        for (const auto& r : host.reports()) {
            out.emplace_back(static_cast<u32>(r.op), r.mask, r.address, r.data);
        }
        return out;
    }

    // ---- jobs over the host's windows ------------------------------------------------------
    // The user's file at the host, windows of `window_sectors` sectors over the first `sectors`
    // sectors of the engine's table (0: all of them); on the Nand-SB controller the host streams
    // them.
    void HostImage(const std::vector<u8>& file, u32 window_sectors, u32 sectors = 0) {
        StdNand& e = Engine();
        const u32 all = e.GetNumSectors();
        host.set_image(file, e.GetDevSectors(), sectors != 0 ? sectors : all, m_dev->data_width / 8U, window_sectors);
        const u32 blocks = Geometry().total_blocks();
        host.set_streaming(board.controller().type() == sim::Controller::Type::NandSB, PageBytes(),
                           all > blocks ? blocks : sim::Host::kNoOtpSector);
    }
    // Calls `op` with every window the host hands out, until one answers other than ALG_OK.
    int EachWindow(const std::function<int(ImagePageInfo&)>& op) {
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            const int r = op(w);
            if (r != ALG_OK) {
                return r;
            }
        }
        return ALG_OK;
    }

    // Page `page` of logical block `blk` goes to the sockets of `mask` only, one buffer per socket
    // with bytes of its own (PerSocketByte). The scheme writes socket index 0's bytes over the
    // window's page, both ends included, as a scheme must for the streamed path's probe.
    void GivePerSocket(u32 blk, u32 page, u8 mask) {
        m_per_socket[{blk, page}] = mask;
        for (u32 d = 1; d < 4; ++d) {
            std::vector<u8>& own = m_socket_pages[{blk, page, d}];
            own.resize(PageBytes());
            for (u32 i = 0; i < PageBytes(); ++i) {
                own[i] = PerSocketByte(blk, page, d, i);
            }
        }
        g_scheme.page_data = [this](u32 b, u32 p, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& w) {
            return PerSocketData(b, p, mode, data, w);
        };
    }
    static u8 PerSocketByte(u32 blk, u32 page, u32 d, u32 i) {
        return static_cast<u8>((i * 7U) ^ (blk * 31U + page * 5U + d * 77U + 1U));
    }
    // What socket d holds at a per-socket page: its own bytes, or nothing.
    std::vector<u8> PerSocketPage(u32 blk, u32 page, u32 d) const {
        std::vector<u8> out(PageBytes(), 0xFF);
        if ((m_per_socket.at({blk, page}) & (1U << d)) != 0) {
            for (u32 i = 0; i < PageBytes(); ++i) {
                out[i] = PerSocketByte(blk, page, d, i);
            }
        }
        return out;
    }
    bool IsPerSocket(u32 blk, u32 page) const { return m_per_socket.count({blk, page}) != 0; }

    // The device record in force: tests set its flag words after Up.
    DEVPARMS* m_dev = nullptr;
    std::vector<std::vector<u32>> m_bad;

private:
    bool PerSocketData(u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& w) {
        const auto it = m_per_socket.find({blk, page});
        if (it == m_per_socket.end()) {
            return false;
        }
        const u64 at = (u64{blk} * PagesPerBlock() + page) * PageBytes();
        const u64 base = w.ImageOffset();
        if (at < base || at - base + PageBytes() > static_cast<u64>(w.end_data_p - w.beg_data_p) + 1) {
            return false;
        }
        u8* window_page = w.beg_data_p + (at - base);
        for (u32 i = 0; i < PageBytes(); ++i) {
            window_page[i] = PerSocketByte(blk, page, 0, i);
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (u32 d = 0; d < 4; ++d) {
            data[d] = (it->second & (1U << d)) == 0 ? nullptr
                      : d == 0                      ? window_page
                                                    : m_socket_pages.at({blk, page, d}).data();
        }
        return true;
    }

    std::map<std::pair<u32, u32>, u8> m_per_socket;
    std::map<std::tuple<u32, u32, u32>, std::vector<u8>> m_socket_pages;
};

}  // namespace test
