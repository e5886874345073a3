// The base schemes None, Skip and Qualcomm, and the skip translation they share.
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "tests/bbm/scheme_fixture.h"

namespace test {
namespace {

// Checks how schemes turn a logical block into a physical one for each of four sockets, and how
// many blocks they offer for programming and reading. Tests build a scheme, report bad blocks by
// socket mask, then translate; Translate works on the current m_mgr, so a scheme must exist first.
// Skipping is tested through both the virtual call and the base helper that takes a start block.
class BaseSchemes : public SchemeTest {
protected:
    std::array<u32, 4> Translate(u32 logical) {
        std::array<u32, 4> phys{};
        m_mgr->BlockNumTranslate(logical, phys.data());
        return phys;
    }
};

TEST_F(BaseSchemes, NoneMapsOneToOneAndJudgesNothing) {
    BadBlockMgr& m = MakeInitialized(0x00, 4096, 80);
    EXPECT_EQ(m.NumBlocksProgGet(), 4096U);
    EXPECT_EQ(m.NumBlocksReadGet(), 4096U);
    // Blocks 0 and 7 are bad on every socket, yet block 7 still maps to itself and the bad block 0
    // raises no report.
    Report(0xF, {0, 7});
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{7, 7, 7, 7}));
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 0U);
    // The image may be larger than the device: program stops at the device, read does not.
    Make(0x00, 1024, 20, 1024, 32, 16, 2048);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 1024U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 2048U);
}

TEST_F(BaseSchemes, NoneMarkOffsetOption) {
    // Option 1 is accepted for the 8-bit page layout but refused for the 16-bit one while the
    // scheme is being built. Option 2 is accepted there and gives offset 0.
    host.set_param("Bad Block Marker Offset", 1);
    EXPECT_EQ(Make(0x00, 1024, 20, 2048, 64, 8).GetBadBlockMarkOffset(), 48U);
    const sim::HostError e = EXPECT_HOST_ERROR(Make(0x00, 1024, 20, 1024, 32, 16), 553);
    EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U) << "the refused scheme gave its buffer back";
    host.set_param("Bad Block Marker Offset", 2);
    EXPECT_EQ(Make(0x00, 1024, 20, 1024, 32, 16).GetBadBlockMarkOffset(), 0U);
}

TEST_F(BaseSchemes, SkipReadCountFollowsADerivedProgramCount) {
    struct Fewer final : BBMgr_Skip {
        using BBMgr_Skip::BBMgr_Skip;
        // The read count has to go through the virtual call. If it worked out the number itself, a
        // derived scheme would read a different range than it programs.
        u32 NumBlocksProgGet() override { return 7; }
    };
    const BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 1024, 32, &host, 16, 0, 0, 0, 0, 0};
    Fewer fewer(p, 0);
    EXPECT_EQ(fewer.NumBlocksReadGet(), 7U);
}

TEST_F(BaseSchemes, SkipReservesTheBadBlockAllowance) {
    BadBlockMgr& m = MakeInitialized(0x01, 4096, 80);
    // 4096 blocks less the allowance of 80 leaves 4016. A smaller image, 100 blocks below, lowers
    // the count further.
    EXPECT_EQ(m.NumBlocksProgGet(), 4016U);
    EXPECT_EQ(m.NumBlocksReadGet(), 4016U);
    Make(0x01, 4096, 80, 1024, 32, 16, 100);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 100U);
}

struct SkipCase {
    std::vector<u32> bad;  // listed bad blocks of socket index 0, in report order
    u32 logical;
    u32 physical;
};

TEST_F(BaseSchemes, SkipTranslation) {
    // With 10, 11 and 13 bad, logical 10 lands on 12 and logical 11 on 14, since 13 is skipped as
    // well. The list 13, 10, 11 must give the same answer, so report order may not matter.
    const SkipCase cases[] = {
        {{3, 4}, 2, 2},         {{3, 4}, 3, 5},         {{3, 4}, 4, 6}, {{10, 11, 13}, 10, 12},
        {{10, 11, 13}, 11, 14}, {{13, 10, 11}, 11, 14}, {{0, 1}, 0, 2}, {{}, 9, 9},
    };
    for (u32 id : {0x01U, 0x06U}) {
        for (const SkipCase& c : cases) {
            // A fresh scheme for each case starts with empty lists.
            MakeInitialized(id);
            for (u32 b : c.bad) {
                m_mgr->ReportBadBlock(0x1, b);
            }
            const auto phys = Translate(c.logical);
            EXPECT_EQ(phys[0], c.physical) << "id " << id << " logical " << c.logical;
            EXPECT_EQ(phys[1], c.logical) << "the other sockets have no bad blocks";
        }
    }
}

TEST_F(BaseSchemes, SkipFromAStartBlockIgnoresBadBlocksBelowIt) {
    MakeInitialized(0x01);
    Report(0x1, {2});
    u32 phys[4];
    static_cast<BBMgr_Skip*>(m_mgr)->BlockNumTranslate(5, phys, 5);
    EXPECT_EQ(phys[0], 5U);
    m_mgr->BlockNumTranslate_Skip(5, phys, 5);
    EXPECT_EQ(phys[0], 5U);
    // Counting from block 0, bad block 2 shifts logical 5 to 6; counting from 5 it has no effect.
    m_mgr->BlockNumTranslate_Skip(5, phys, 0);
    EXPECT_EQ(phys[0], 6U);
}

TEST_F(BaseSchemes, RunningOffTheDeviceRaises40) {
    MakeInitialized(0x01, 64, 4);
    // Logical 59 is the last that fits. Logical 60 would pass four bad blocks and reach 64, one
    // beyond the final block 63.
    Report(0x4, {60, 61, 62, 63});  // socket index 2 has no room left at the top
    EXPECT_EQ(Translate(59)[2], 59U);
    // A socket that is off (reported failed) runs off the device without an error, in BBMgr_Skip
    // as in the base helper; an active one raises.
    SetActiveSockets(0x3);
    EXPECT_EQ(Translate(60)[2], 64U);
    u32 phys[4];
    m_mgr->BlockNumTranslate_Skip(60, phys, 0);
    EXPECT_EQ(phys[2], 64U);
    // Index 2 is active again, so the same translation now has to raise.
    SetActiveSockets(0xF);
    EXPECT_HOST_ERROR(m_mgr->BlockNumTranslate_Skip(60, phys, 0), 40);
    EXPECT_HOST_ERROR(Translate(60), 40);
}

TEST_F(BaseSchemes, DestructorLines) {
    MakeInitialized(0x06);
    kernel.clear_trace();
    Drop();
    // Three lines show that the Qualcomm scheme derives from the skip scheme, whose translation it
    // shares.
    EXPECT_EQ(Trace(), "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
}  // namespace test
