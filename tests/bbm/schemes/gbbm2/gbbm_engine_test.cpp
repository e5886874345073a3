// The bytes that reach the chips through the engine: 0x21 on an x16 device whose image is stored
// low byte first, so that every generated page is swapped; the chips then survive a power cycle
// and verify against the pages generated at the next power-up.
#include <memory>

#include "devices/GenericNand.h"
#include "include/FlashAlg64.h"
#include "sim/chips.h"
#include "sim/nand_chip.h"
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

constexpr GenericNandGeometry kDevice{16, 2048, 64, 8, 64, 4, 1, 0x2C, 0xCA};
constexpr u32 kPage = 2048 + 64;

class GbbmOnChips : public SimBoard {
protected:
    ~GbbmOnChips() override {
        if (loader.loaded()) {
            loader.destroy();
        }
        GenericDeviceSet(nullptr);
    }
    void Start() {
        GenericDeviceSet(&kDevice);
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, u32>>{{"Bad block handling type", 0x21},
                                                                {"Unlocked area: Start block", 4},
                                                                {"RBA area: Start block", 57},
                                                                {"RBA area: Number of blocks", 7},
                                                                {"UBA area: Start block", 0},
                                                                {"OS: Start block", 0},
                                                                {"OS: Number of blocks", 0}}) {
            host.set_param(name, value);
        }
        host.set_job_flag(8, false);
        for (u32 d = 0; d < 4; ++d) {
            chips[d] = std::make_unique<sim::NandPackage>(sim::ChipGeometry(kDevice), kernel);
            board.controller().insert(d, *chips[d]);
        }
        chips[0]->mark_factory_bad(3);
        chips[0]->mark_factory_bad(63);
        loader.load();
        alg = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(loader.hand_over(&host)));
        ASSERT_NE(alg, nullptr);
        image.resize(60 * 8 * kPage);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<u8>(i * 13 / 7);
        }
        for (u32 b = 0; b < 60; ++b) {
            std::fill_n(image.begin() + (b * 8) * kPage + 2048, 64, u8{0xFF});
            std::fill_n(image.begin() + (b * 8 + 1) * kPage + 2048, 64, u8{0xFF});
        }
        const DEVPARMS* parms = alg->GetDevParms();
        host.set_image(image, alg->GetDevSectors(), alg->GetNumSectors(), parms->data_width / 8U, 16);
        host.new_job();
        host.set_active_sockets(0x0F);
        alg->Initialize();
    }
    int Windows(bool program) {
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            const int r = program ? alg->Program(w) : alg->Verify(w);
            if (r != 0) {
                return r;
            }
        }
        return 0;
    }
    Bytes ImagePage(u32 blk, u32 page) const {
        return Bytes(image.begin() + (blk * 8 + page) * kPage, image.begin() + (blk * 8 + page + 1) * kPage);
    }

    std::array<std::unique_ptr<sim::NandPackage>, 4> chips;
    FlashAlg64* alg = nullptr;
    std::vector<u8> image;
};

TEST_F(GbbmOnChips, ProgramsSwappedPagesAndVerifiesAfterAPowerCycle) {
    Start();
    alg->PowerUp();
    host.set_current_op(2);
    ASSERT_EQ(alg->Erase(), 0);
    host.set_current_op(JOB_CODE_PROGRAM);
    ASSERT_EQ(Windows(true), 0);
    ASSERT_EQ(host.failed_sockets(), 0);

    // Socket index 0: block 63 is bad, so the LPCB is block 62 and bad block 3 of the locked
    // area goes to 61. Its header page 0 on the chip, low byte first:
    Bytes lock = ImagePage(52, 0);
    std::fill(lock.begin(), lock.begin() + 1024, u8{0xFF});
    for (u32 s : {0U, 512U}) {
        Put(lock, s, {'O', 'L', 'K', 'C', 'C', 'P', 'D', 'H', 0x00, 0x01, 0x00, 62, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    for (u32 q : {0U, 16U}) {
        Put(lock, 2048 + q,
            {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    EXPECT_TRUE(SamePage(chips[0]->read_page(62, 0), lock));
    Bytes map(kPage, 0xFF);
    for (u32 s : {0U, 512U, 1024U, 1536U}) {
        Put(map, s, {0xFC, 0xFE, 0x00, 0x01});
    }
    Put(map, 4, {0x00, 0x03, 0x00, 61 - 57});
    Put(map, 516, {0x00, 0x03, 0x00, 61 - 57});
    for (u32 q = 0; q < 4; ++q) {
        Put(map, 2048 + 16 * q, {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF});
    }
    EXPECT_TRUE(SamePage(chips[0]->read_page(62, 1), map));
    EXPECT_TRUE(SamePage(chips[0]->read_page(61, 5), ImagePage(3, 5))) << "the replaced user block";
    EXPECT_TRUE(SamePage(chips[1]->read_page(3, 5), ImagePage(3, 5)));
    EXPECT_EQ(chips[1]->read_page(57, 0)[1], 'U') << "socket index 1's first UPCB";
    EXPECT_TRUE(chips[0]->page_erased(58, 2)) << "the UPCBs hold nothing past page 1";

    // The chips keep their pages through a power cycle; the next power-up regenerates the same.
    for (auto& c : chips) {
        c->power_cycle();
    }
    host.new_job();
    host.set_active_sockets(0x0F);
    alg->PowerUp();
    host.set_current_op(5);
    EXPECT_EQ(Windows(false), 0);
    EXPECT_EQ(host.failed_sockets(), 0);
    // A changed control page on one chip fails its verify.
    chips[2]->poke(57, 0, 100, 0x00);
    host.new_job();
    host.set_active_sockets(0x0F);
    alg->PowerUp();
    Windows(false);
    EXPECT_EQ(host.failed_sockets(), 0x4);
}

}  // namespace
}  // namespace test
