// Erase, verify, read and blank check on the simulated board: small generic devices in four
// sockets with their own bad blocks, chips filled as a program through the skip scheme would
// leave them (worked out here from the chips' bad blocks, apart from the engine), and a recorder
// of the cycles each chip sees.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "tests/stdnand/engine_fixture.h"
#include "tests/stdnand/pending_engine_ops.h"
#include "tests/stdnand/test_scheme.h"

namespace test {

// One bus cycle a chip took, or a chip-enable change.
struct Cycle {
    enum Kind { Command, Address, Data, CeHigh, CeLow } kind;
    u16 value;
    bool operator==(const Cycle&) const = default;
};

// Forwards a socket's bus to its chip and keeps the write cycles and CE changes it took.
class BusRecorder final : public sim::SocketBus {
public:
    explicit BusRecorder(sim::NandPackage& chip) : m_chip(chip) {}
    void set_pin(u32 pin, bool high) override {
        if (pin == 0x08) {
            cycles.push_back({high ? Cycle::CeHigh : Cycle::CeLow, 0});
        }
        m_chip.set_pin(pin, high);
    }
    void write_cycle(bool cle, bool ale, u16 value) override {
        cycles.push_back({cle ? Cycle::Command : ale ? Cycle::Address : Cycle::Data, value});
        m_chip.write_cycle(cle, ale, value);
    }
    u16 read_cycle() override { return m_chip.read_cycle(); }
    bool ready() const override { return m_chip.ready(); }

    // The commands and address bytes, in order.
    std::vector<Cycle> CommandsAndAddresses() const {
        std::vector<Cycle> out;
        for (const Cycle& c : cycles) {
            if (c.kind == Cycle::Command || c.kind == Cycle::Address) {
                out.push_back(c);
            }
        }
        return out;
    }
    u32 CountCommand(u8 cmd) const {
        return static_cast<u32>(std::count(cycles.begin(), cycles.end(), Cycle{Cycle::Command, cmd}));
    }

    std::vector<Cycle> cycles;

private:
    sim::NandPackage& m_chip;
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
    ~OpsBoard() override {
        loader.unload();
        for (u32 d = 0; d < m_recorders.size(); ++d) {
            board.controller().remove(d);
        }
        g_pending_power_up = nullptr;
    }

    // Selects the test scheme for the next Up.
    void UseTestScheme() { host.set_param("Bad block handling type", TestSchemeKnobs::kId); }

    // Four chips of `g` (null: this build's device) with factory-bad blocks per socket index;
    // loads, initialises and powers the engine up. Job parameters set on the host before count.
    StdNand& Up(const GenericNandGeometry* g, const std::vector<std::vector<u32>>& bad = {}) {
        if (g != nullptr) {
            UseGeneric(*g);
        }
        m_bad = bad;
        m_bad.resize(4);
        for (auto& list : m_bad) {
            std::sort(list.begin(), list.end());
        }
        InsertChips(0x0F, m_bad);
        for (u32 d = 0; d < 4; ++d) {
            m_recorders.push_back(std::make_unique<BusRecorder>(Chip(d)));
            board.controller().remove(d);
            board.controller().insert(d, *m_recorders.back());
        }
        // What power-up leaves for these operations: the map and the scheme's lists of the
        // factory-bad blocks, no socket taken out, every block budget open.
        g_pending_power_up = [this](StdNand& e) {
            std::fill(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks, 0);
            for (u32 d = 0; d < 4; ++d) {
                for (u32 b : m_bad[d]) {
                    e.m_PrimaryBadBlockInfo_p[b] = static_cast<u8>(e.m_PrimaryBadBlockInfo_p[b] | (1U << d));
                    e.m_bb_mgr_p->ReportBadBlock(static_cast<u16>(1U << d), b);
                }
            }
            e.m_DisabledDutMask = 0;
            e.m_OnChipECCMask = 0xF0;
            for (u32& budget : e.m_ErrBitsBudget) {
                budget = 0xFFFFFFFF;
            }
        };
        StdNand& e = Start();
        m_dev = e.GetDevParms();
        e.PowerUp();
        g_scheme.new_image_notified = 0;  // Initialize tells the scheme too
        host.clear_event_log();
        host.clear_reports();
        ClearCycles();
        return e;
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

    BusRecorder& Bus(u32 d) { return *m_recorders.at(d); }
    // The first row byte of every erase chip d took, in order.
    std::vector<u16> EraseRows(u32 d) const {
        const std::vector<Cycle> all = m_recorders.at(d)->CommandsAndAddresses();
        std::vector<u16> rows;
        for (u32 i = 0; i + 1 < all.size(); ++i) {
            if (all[i] == Cycle{Cycle::Command, 0x60} && all[i + 1].kind == Cycle::Address) {
                rows.push_back(all[i + 1].value);
            }
        }
        return rows;
    }
    void ClearCycles() {
        for (auto& r : m_recorders) {
            r->cycles.clear();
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

    // The device record in force: tests set its flag words after Up.
    DEVPARMS* m_dev = nullptr;
    std::vector<std::vector<u32>> m_bad;
    std::vector<std::unique_ptr<BusRecorder>> m_recorders;
};

}  // namespace test
