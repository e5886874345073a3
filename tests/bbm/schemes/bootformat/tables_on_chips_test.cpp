// Tables read back from chips after a power cycle: the ICERA bitmap pages and the IM-file layout's
// re-marked block, not the marks, give the bad blocks.
#include <memory>
#include <string>
#include <vector>

#include "devices/GenericNand.h"
#include "include/FlashAlg64.h"
#include "sim/chips.h"
#include "sim/nand_chip.h"
#include "tests/bbm/schemes/bootformat/im_file.h"
#include "tests/support/sim_fixture.h"

namespace test {
namespace {

// Programs four simulated NAND chips, power-cycles them, then powers up a newly loaded algorithm
// and checks in the host's event log which bad blocks it found. Start loads an algorithm for a
// handling type and gives the host its image; Program runs the job and destroys that algorithm, so
// a second Start can learn the bad blocks only from the chips. The chips belong to the fixture and
// outlive each algorithm, which lets a test alter or replace one between runs.
constexpr GenericNandGeometry kDevice{8, 2048, 64, 8, 64, 4, 1, 0x2C, 0xDA};

class TablesOnChips : public SimBoard {
protected:
    void SetUp() override {
        GenericDeviceSet(&kDevice);
        const std::vector<std::vector<u32>> bad = {{5}, {9, 33}, {}, {20}};
        for (u32 d = 0; d < 4; ++d) {
            m_chips.push_back(std::make_unique<sim::NandPackage>(sim::ChipGeometry(kDevice), kernel));
            for (u32 b : bad[d]) {
                m_chips[d]->mark_factory_bad(b);
            }
            board.controller().insert(d, *m_chips[d]);
        }
    }
    void TearDown() override {
        // Program has already destroyed the loader, so a test that stops before its second Start
        // arrives here with nothing loaded.
        if (loader.loaded()) {
            loader.destroy();
        }
        for (u32 d = 0; d < 4; ++d) {
            board.controller().remove(d);
        }
        GenericDeviceSet(nullptr);
    }
    FlashAlg64* Start(u32 id) {
        host.set_param("Bad block handling type", id);
        Load();
        VXAlgorithm* alg = loader.hand_over(&host);
        // This cannot be an ASSERT, because those return without a value and Start returns a
        // pointer.
        EXPECT_NE(alg, nullptr);
        auto* a = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        const u32 page = kDevice.main_bytes + kDevice.spare_bytes;
        // Sixty of the 64 blocks: the chip with two bad blocks has 62 good ones, so the image fits
        // and one is still free for the re-marked block.
        std::vector<u8> image(u64{60} * kDevice.pages_per_block * page, 0x3C);
        for (u32 b = 0; b < 60; ++b) {
            for (u32 p = 0; p < 2; ++p) {
                // The literals repeat kDevice's 8 pages, 2048 main and 64 spare bytes and must
                // change with it. Block 1, page 1 starts at 9 x 2112 = 19008, so its spare area
                // starts at 21056.
                std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((u64{b} * 8 + p) * page + 2048), 64, u8{0xFF});
            }
        }
        // The layout has to be written before set_image passes the image on.
        if (id == 0xe8) {
            ImFile im(image, {kDevice.main_bytes, kDevice.spare_bytes, kDevice.pages_per_block, kDevice.width});
            im.EraseMarkBytes();
            im.Write();
        }
        host.set_image(image, a->GetDevSectors(), a->GetNumSectors(), 1, 16);
        host.new_job();
        host.set_active_sockets(0x0F);
        a->Initialize();
        return a;
    }
    // Indexed by controller slot. The log counts the other way: slot d appears as Skt(4 - d), so
    // slot 0 is Skt4.
    std::vector<std::unique_ptr<sim::NandPackage>> m_chips;

    void Program(FlashAlg64* alg) {
        alg->PowerUp();
        host.set_current_op(JOB_CODE_PROGRAM);
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            ASSERT_EQ(alg->Program(w), 0);
        }
        alg->PowerDown();
        // The pointer passed in is dead from here on; callers need a new Start.
        ASSERT_TRUE(loader.destroy());
        EXPECT_EQ(host.failed_sockets(), 0);
        for (auto& chip : m_chips) {
            chip->power_cycle();
        }
    }
};

TEST_F(TablesOnChips, IceraBitmapsReadBackAfterAPowerCycle) {
    FlashAlg64* alg = Start(0x98);
    Program(alg);
    // A block that goes bad after programming is not in the bitmaps: finding it would mean the
    // marks were read.
    m_chips[2]->mark_factory_bad(40);
    host.set_param("bad block detection", 2);
    // The searches below must match only what the second run logs.
    host.clear_event_log();
    alg = Start(0x98);
    alg->PowerUp();
    const std::string log = host.event_log_text();
    EXPECT_EQ(log.find("As error met"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt4 bad blocks= < 1> 5,"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt3 bad blocks= < 2> 9, 33,"), std::string::npos) << log;
    // A count of 0 shows that block 40, marked after programming, was not picked up.
    EXPECT_NE(log.find("Skt2 bad blocks= < 0>"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt1 bad blocks= < 1> 20,"), std::string::npos) << log;
    host.set_abort(true);  // no comparison with the marks at power-down
    alg->PowerDown();
    host.set_abort(false);

    // A fresh chip's bitmap pages fail their codes: the engine falls back to the marks.
    board.controller().remove(2);
    // The assignment destroys the old package, so it is taken out of the controller first.
    m_chips[2] = std::make_unique<sim::NandPackage>(sim::ChipGeometry(kDevice), kernel);
    m_chips[2]->mark_factory_bad(40);
    board.controller().insert(2, *m_chips[2]);
    ASSERT_TRUE(loader.destroy());
    host.clear_event_log();
    alg = Start(0x98);
    alg->PowerUp();
    const std::string fresh = host.event_log_text();
    EXPECT_NE(fresh.find("Use BBMARK_DEFAULT BB mark style As error met"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("Skt2 bad blocks= < 1> 40,"), std::string::npos) << fresh;
}

TEST_F(TablesOnChips, ReMarkedBlockIsFoundAfterAPowerCycle) {
    Program(Start(0xe8));
    // The re-marked block is each chip's last good block: 63 (none has it bad).
    for (u32 d = 0; d < 4; ++d) {
        const std::vector<u8> chip = m_chips[d]->dump();
        // 63 x 8 pages x 2112 bytes = 1064448, the first byte of block 63 in the dump, spare areas
        // included.
        const u64 at = u64{63} * 8 * 2112;
        EXPECT_EQ(std::string(chip.begin() + static_cast<std::ptrdiff_t>(at),
                              chip.begin() + static_cast<std::ptrdiff_t>(at + 14)),
                  "REMARKED BLOCK");
        // 0x1234, low byte first.
        EXPECT_EQ(chip[at + 512], 0x34);
        EXPECT_EQ(chip[at + 513], 0x12);
    }
    // Unlike in the ICERA test, this late mark is expected in the list.
    m_chips[2]->mark_factory_bad(40);
    host.set_param("bad block detection", 1);
    host.clear_event_log();
    FlashAlg64* alg = Start(0xe8);
    alg->PowerUp();
    const std::string log = host.event_log_text();
    EXPECT_EQ(log.find("As error met"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt4 bad blocks= < 1> 5,"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt2 bad blocks= < 1> 40,"), std::string::npos) << "a BI that reads 0 is bad: " << log;
    EXPECT_NE(log.find("Skt1 bad blocks= < 1> 20,"), std::string::npos) << log;
    host.set_abort(true);
    alg->PowerDown();
    host.set_abort(false);
}

}  // namespace
}  // namespace test
