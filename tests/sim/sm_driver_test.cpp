// The module's controller driver against the simulated state machine and mass storage: what
// the driver checks and waits for, the model answers.
#include <memory>
#include <vector>

#include "framework/LM_Phapi.h"
#include "nandapi/NANDAPI.h"
#include "sim/nand_chip.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

using sim::Controller;

constexpr u32 kPinCe = 0x08;
constexpr u32 kPageBytes = 2048 + 64;
constexpr u32 kPageWords = kPageBytes / 2;
constexpr u32 kPagesPerBlock = 64;
constexpr u32 kBlockBytes = kPagesPerBlock * kPageBytes;

std::vector<u8> Pattern(u32 bytes, u32 seed) {
    std::vector<u8> v(bytes);
    for (u32 i = 0; i < bytes; ++i) {
        v[i] = static_cast<u8>(i * 5 + seed * 29 + (i >> 7));
    }
    return v;
}

// The address bank of page `page` of block `block` on every socket, large pages, five cycles:
// two column cycles, the row's two bytes (one copy per socket), and one the chips ignore.
void Address(u32 block, u32 page, u32 out[5]) {
    const u32 row = block * kPagesPerBlock + page;
    out[0] = 0;
    out[1] = 0;
    out[2] = (row & 0xFF) * 0x01010101U;
    out[3] = ((row >> 8) & 0xFF) * 0x01010101U;
    out[4] = 0;
}

class Driver : public AlgoBoard {
protected:
    Driver(u16 version, u8 revision) {
        board.controller().set_version(version, revision);
        sim::NandGeometry g;
        g.blocks_per_die = 8;
        g.otp_pages = 0;
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            chips.push_back(std::make_unique<sim::NandPackage>(g, kernel));
            board.controller().insert(d, *chips.back());
        }
        LoadBare();
        LM_Phapi::LMRegisterAPI(&host);
        hw = NANDHardwareAPI::CreateObj();
        EXPECT_EQ(hw->Initialize(&host, false), 0);
        hw->SetFPGADefaults();
        const NAND_API_PARMS parms{kPageWords, 5, 16, 0, 1, 0};
        hw->SM_InitNandParameters(&parms);
        host.PinLevelSet(kPinCe, 0, 0, 0);
    }
    ~Driver() override {
        hw->DeleteObj();
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            board.controller().remove(d);
        }
    }

    std::vector<std::unique_ptr<sim::NandPackage>> chips;
    NANDHardwareAPI* hw = nullptr;
};

class DriverAccelerated : public Driver {
protected:
    DriverAccelerated() : Driver(0xF110, 6) {}
};

// Block 1, pages 0-3 through both buffers, each page's result collected when the next one is
// started; then the same pages compared, socket 3 reading one bit of page 2 wrong.
TEST_F(DriverAccelerated, PipelinedProgramAndVerifyThroughBothBuffers) {
    std::vector<std::vector<u8>> pages;
    for (u32 p = 0; p < 4; ++p) {
        pages.push_back(Pattern(kPageBytes, p));
    }
    hw->SM_Clear();
    hw->SM_SetSwitchMask(2, 1);
    bool second = false;
    for (u32 p = 0; p < 4; ++p) {
        u32 addr[5];
        Address(1, p, addr);
        hw->SM_SetNandAddr(addr, second);
        hw->CopyData2BRAM(pages[p].data(), second, kPageBytes);
        EXPECT_EQ(hw->SM_ProgData_GetResult(), 0) << "page " << p;
        hw->SM_DataWriteBuff8(kPageWords, second);
        second = !second;
    }
    EXPECT_EQ(hw->SM_ProgData_GetResult(), 0);
    for (u32 d = 0; d < Controller::kSockets; ++d) {
        for (u32 p = 0; p < 4; ++p) {
            EXPECT_EQ(chips[d]->read_page(1, p), pages[p]) << "socket " << d << " page " << p;
        }
    }

    chips[3]->faults().flip_bits.push_back({1, 2, 17, 3});
    std::vector<u8> results;
    second = false;
    for (u32 p = 0; p < 4; ++p) {
        u32 addr[5];
        Address(1, p, addr);
        hw->SM_SetNandAddr(addr, second);
        hw->CopyData2BRAM(pages[p].data(), second, kPageBytes);
        results.push_back(hw->SM_VerData_GetResult());
        hw->SM_DataCompareBuff8(kPageWords, second, true);
        second = !second;
    }
    results.push_back(hw->SM_VerData_GetResult());
    // Collected one page late: the first collection has nothing pending; page 2 comes at the fourth.
    EXPECT_EQ(results, (std::vector<u8>{0, 0, 0, 0x08, 0}));
    EXPECT_EQ(hw->m_SM_BITERR_REG.read(), 0U) << "page 3's compare cleared the count";
    hw->SM_ResetSwitchMask();
}

TEST_F(DriverAccelerated, FailedProgramAnswersTheSocketsTimeOutAndTheClearPasses) {
    chips[1]->faults().fail_program.insert({2, 0});
    const std::vector<u8> page = Pattern(kPageBytes, 9);
    hw->SM_Clear();
    hw->SM_SetSwitchMask(2, 1);
    u32 addr[5];
    Address(2, 0, addr);
    hw->SM_SetNandAddr(addr, false);
    hw->CopyData2BRAM(page.data(), false, kPageBytes);
    hw->SM_DataWriteBuff8(kPageWords, false);
    EXPECT_EQ(hw->SM_ProgData_GetResult(), 0x22) << "socket index 1 and its time-out bit";
    hw->SM_Clear();  // raises when the machine did not come back to idle and empty
    EXPECT_EQ(hw->m_SM_CTRL_REG.read(), 0U);
    EXPECT_TRUE(host.errors().empty());
}

class DriverNandSB : public Driver {
protected:
    DriverNandSB() : Driver(0xF112, 2) {
        std::vector<u8> file = Pattern(2 * kBlockBytes, 4);
        const u32 block_words = kBlockBytes / 2;
        sectors = {{0, block_words - 1}, {block_words, 2 * block_words - 1}};
        host.set_image(file, sectors.data(), 2, 2);
        host.set_streaming(true, kPageBytes);
        image = host.padded_image();
    }
    std::vector<DEVSECTOR> sectors;
    std::vector<u8> image;
};

// The stream positioned as the engine does it, pages 0-9 of block 1 programmed from the ring
// with one page loaded ahead (page 8 runs round the end of the ring), then page 8 copied back
// out of the ring.
TEST_F(DriverNandSB, StreamedProgramFromTheRing) {
    u64 a = 0;
    u64 b = 0;
    u64 c = 0;
    hw->SD_MassStorageWaitDone();
    ASSERT_TRUE(host.MassStorageCmd(1, &a, &b, &c));
    ASSERT_EQ(a, 1U);
    a = 1;
    b = kBlockBytes;
    ASSERT_TRUE(host.MassStorageCmd(3, &a, &b, &c));
    int fill = 0x2000;
    int required = 0;
    u32 ring = 0;
    hw->SD_MassStorageWaitDone();
    hw->SB_MassStorageSetAddrWrapMode(1);
    hw->SB_MassStorageSetBRAMAddr(static_cast<u32>(fill));
    const auto need = [&](int bytes) {
        required += bytes;
        if (fill < required) {
            const int n = (required - fill + 511) / 512;
            hw->SD_MassStorageWaitDone();
            hw->SD_MassStorageLoad(n);
            fill += n * 512;
        }
    };
    hw->SM_Clear();
    hw->SM_SetSwitchMask(2, 0);
    need(kPageBytes);
    bool toggle = false;
    const u32 pages = 10;
    for (u32 p = 0; p < pages; ++p) {
        need(kPageBytes);
        u32 addr[5];
        Address(1, p, addr);
        hw->SM_SetNandAddr(addr, toggle);
        EXPECT_EQ(hw->SM_VerData_GetResult(), 0) << "page " << p;
        hw->SB_StartOp(AlgorithmTypes::DEV_OP_PROGRAM, kPageWords, ring, true, true, toggle);
        ring += kPageBytes;
        toggle = !toggle;
    }
    EXPECT_EQ(hw->SM_VerData_GetResult(), 0);
    hw->SD_MassStorageWaitDone();
    hw->SM_ResetSwitchMask();
    for (u32 d = 0; d < Controller::kSockets; ++d) {
        for (u32 p = 0; p < pages; ++p) {
            const auto at = image.begin() + static_cast<std::ptrdiff_t>(kBlockBytes + p * kPageBytes);
            EXPECT_EQ(chips[d]->read_page(1, p), std::vector<u8>(at, at + kPageBytes))
                << "socket " << d << " page " << p;
        }
    }
    std::vector<u8> back(kPageBytes);
    hw->SB_CopyBRAMBuffer(back.data(), kPageBytes, 8 * kPageBytes, true);
    EXPECT_EQ(back, chips[0]->read_page(1, 8));
    EXPECT_TRUE(host.errors().empty());
}

}  // namespace
}  // namespace test
