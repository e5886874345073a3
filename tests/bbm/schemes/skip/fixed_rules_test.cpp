// The schemes' registrations and trace lines, and the plain skip variants' fixed rules.
#include <algorithm>
#include <cstring>
#include <set>

#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class FixedRules : public SkipATest {};

struct Registered {
    u32 id;
    const char* name;
    const char* dtor;  // the scheme's own line, the first of the destruction
};

TEST_F(FixedRules, EachSchemeIsRegisteredUnderItsNameAndTracesItsDestruction) {
    const Registered rows[] = {
        {0xFE, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC: dtor\n"},
        {0xF2, "Skip With ReedSolomonECC", "BBMgr_MTK6516: dtor\n"},
        {0x17, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip: dtor\n"},
        {0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC: dtor\n"},
        {0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark: dtor\n"},
        {0x90, "Skip with Specail Bad Block Mark2", "BBMgr_Skip_BBMark2: dtor\n"},
        {0x50, "Centrality Skip", "BBMgr_Centrality: dtor\n"},
        {0x92, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A:\tdtor\n"},
        {0x96, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip: dtor\n"},
        {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC: dtor\n"},
        {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2: dtor\n"},
        {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5: dtor\n"},
        {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3: dtor\n"},
        {0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip: dtor\n"},
        {0xD1, "Block 0 Only", "BBMgr_Block0OnlyType: dtor\n"},
        {0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA: dtor\n"},
        {0x58, "Skip_Inventec", "BBMgr_Skip_Inventec: dtor\n"},
        {0x8C, "BBM_ReadBack", "BBMgr_ReadBack: dtor\n"},
        {0x35, "Techsonic Mode4 style", "BBMgr_MODE4: dtor\n"},
        {0x48, "Techsonic Mode5 style", "BBMgr_MODE5: dtor\n"},
        {0xEE, "MTK Android Nand Writer 6516", "BBMgr_MTK6516: dtor\n"},
        {0x5A, "Vocera Skip with BB Table", "BBMgr_VoceraSkip_BBTable: dtor\n"},
        {0x27, "Skip PalmOne", "BBMgr_Skip_PalmOne: dtor\n"},
        {0xB3, "Skip with BBT_ECC", "BBMgr_GarminSkip_BBTable: dtor\n"},
        {0xF7, "Skip BBT", "BBMgr_Skip: dtor\n"},
    };
    for (const Registered& r : rows) {
        BadBlockMgr::QueryFn query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &query)) << std::hex << r.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
        EXPECT_STREQ(name, r.name);
        ASSERT_NE(&Make(r.id), nullptr);
        kernel.clear_trace();
        Drop();
        // The schemes built on the skip scheme trace its line too; the others only their own.
        const bool on_skip = std::set<u32>{0xFE, 0xF2, 0xD1, 0x35, 0x48, 0xEE, 0xF7}.count(r.id) != 0;
        const std::string skip_line = on_skip ? "BBMgr_Skip: dtor\n" : "";
        EXPECT_EQ(Trace(), std::string(r.dtor) + skip_line + "BadBlockMgr: dtor\n") << std::hex << r.id;
    }
    Make(0xD1);
    EXPECT_NE(Trace().find("BBMgr_Block0OnlyType: construct\n"), std::string::npos);
}

TEST_F(FixedRules, CheckImageEccPinsLogicalZeroAndExemptsABadBlockZero) {
    const Geometry g{.blocks = 1024, .max_bad = 20};
    MakeInitialized(0xFE, g);
    Report(0x1, {0});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{0, 0, 0, 0}));
    // Block 0 counts as bad in the skip: block 1 is left out on that socket.
    EXPECT_EQ(Translate(1), (std::array<u32, 4>{2, 1, 1, 1}));
    EXPECT_EQ(m_mgr->NeedBBMStyleErase(), 1);

    // With a required good area from block 0 only the other blocks in it count.
    host.set_param("Required good block area: Start block", 0);
    host.set_param("Required good block area: Number of blocks", 8);
    for (u32 id : {0xFEU, 0x01U}) {
        MakeInitialized(id, g);
        host.clear_reports();
        Report(0x1, {0});
        m_mgr->BadBlocksReadNotify();
        EXPECT_EQ(host.event_log_text().find("Block 0 is bad on Skt4") != std::string::npos, id == 0x01) << id;
    }
    MakeInitialized(0xFE, g);
    Report(0x2, {0, 7});
    m_mgr->BadBlocksReadNotify();
    EXPECT_TRUE(Logged("Bad block in Required good block area on Skt3"));
}

TEST_F(FixedRules, CheckImageEccCutsAListLongerThanTheAllowance) {
    MakeInitialized(0xFE, {.blocks = 1024, .max_bad = 2});
    Report(0x1, {4, 5, 6});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("To many bad blocks on Skt4, need:4 blocks"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.reports()[0].data, 1);
    EXPECT_EQ(m_mgr->m_bad_blk_listed[0], 2U);
}

TEST_F(FixedRules, CountsAndTheEndOfTheDevice) {
    const Geometry g{.blocks = 4096, .max_bad = 80};
    EXPECT_EQ(MakeInitialized(0xF2, g).NumBlocksProgGet(), 4017U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 4017U);
    for (u32 id : {0xFEU, 0x17U, 0xC0U}) {
        EXPECT_EQ(MakeInitialized(id, g).NumBlocksProgGet(), 4016U) << id;
    }
    // The last logical block on a socket whose listed bad blocks (up to the allowance and one
    // more, before the checks cut the list) push it off the device raises 40 while the socket is
    // active; once it is off (reported failed) it is no error of the job's.
    for (u32 id : {0xFEU, 0xF2U, 0x17U, 0xC0U}) {
        MakeInitialized(id, {.blocks = 64, .max_bad = 4});
        Report(0x8, {1, 2, 3, 4, 5});
        SetActiveSockets(0x7);
        const u32 last = m_mgr->NumBlocksProgGet() - 1;
        SCOPED_TRACE(id);
        EXPECT_EQ(Translate(last)[3], last + 5);
        SetActiveSockets(0xF);
        EXPECT_HOST_ERROR(Translate(last), 40);
    }
    // 0xF2's extra block runs off the device at exactly the allowance.
    MakeInitialized(0xF2, {.blocks = 64, .max_bad = 4});
    Report(0x1, {1, 2, 3});
    EXPECT_EQ(Translate(60)[0], 63U);
    Report(0x1, {4});
    EXPECT_HOST_ERROR(Translate(60), 40);
}

// Layouts that take one good block more than the allowance leaves: 0xF2's extra logical block, and
// the Techsonic list block or passed-over blocks before the image. A chip with as many bad blocks
// as the allowance (4 of 64 here) has 60 good blocks where the layout's last block is the 61st, so
// it fails alone at the count, with the count's text; one with 3 has room. Without this its
// translation raised 40 for the whole job.
TEST_F(FixedRules, AChipAtTheAllowanceThatTheLayoutCannotHoldFailsAlone) {
    const std::pair<u32, u32> cases[] = {{0xF2, 0}, {0x35, 0}, {0x48, 0}, {0x35, 2}, {0x48, 2}};
    for (const auto& [id, offset] : cases) {
        SCOPED_TRACE(std::to_string(id) + " offset " + std::to_string(offset));
        host.set_param("device blocks offset", offset);
        MakeInitialized(id, {.blocks = 64, .max_bad = 4});
        Report(0x8, {1, 2, 3, 4});
        Report(0x4, {10, 20, 30});
        host.clear_reports();
        host.clear_event_log();
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].mask, 0x8);
        const std::vector<std::string>& log = host.event_log();
        EXPECT_NE(std::find(log.begin(), log.end(), "To many bad blocks on Skt1, need:5 blocks"), log.end());
        // The chip with room keeps its layout to the device's last block; the failed one is off.
        SetActiveSockets(0x7);
        const u32 last = (id == 0xF2 ? m_mgr->NumBlocksProgGet() : m_mgr->NumBlocksReadGet()) - 1;
        EXPECT_EQ(Translate(last)[2], 63U);
        SetActiveSockets(0xF);
    }
}

}  // namespace
}  // namespace test
