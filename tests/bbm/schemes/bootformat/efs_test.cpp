// The Qualcomm EFS layouts: boot skipped from block 0, padding left out, the file system at its
// fixed device block.
#include <map>
#include <string>

#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

constexpr u32 kRef = 0x09;
constexpr u32 k6280 = 0x38;
constexpr u32 kSkip = 0x2b;
constexpr u32 kNone = 0xFFFFFFFFU;

class Efs : public BootFormatTest {
protected:
    // Builds scheme `id` on a device of `blocks` blocks with the EFS parameters given (absent
    // ones keep their defaults), reports `bad` on socket index 0 and runs the detection's end.
    int Run(u32 id, std::map<std::string, u32> params, std::vector<u32> bad, u32 blocks = 2048, u32 maxBad = 40) {
        for (const auto& [name, value] : params) {
            host.set_param(name, value);
        }
        Make(id, blocks, maxBad);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        Report(0x1, std::initializer_list<u32>{});
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        return m_mgr->BadBlocksReadNotify();
    }
};

struct MapCase {
    const char* what;
    u32 id;
    std::map<std::string, u32> params;
    std::vector<u32> bad;
    std::vector<std::pair<u32, u32>> logical_to_physical;  // on socket index 0
};

TEST_F(Efs, Maps) {
    const std::map<std::string, u32> small{
        {"EFS: Boot/Code Partition Size", 2}, {"EFS: Image Start block", 4}, {"EFS: Device Start block", 4}};
    const MapCase cases[] = {
        {"defaults", kRef, {}, {}, {{0, 0}, {899, 899}, {1023, 1023}, {1500, 1500}}},
        {"defaults", kSkip, {}, {}, {{0, 0}, {899, 899}, {900, 900}, {1022, 1022}, {1023, 1023}}},
        {"defaults", k6280, {}, {}, {{899, 899}, {1023, 1023}}},
        {"boot bad 5 6", kRef, {}, {5, 6}, {{4, 4}, {5, 7}, {899, 901}, {1023, 1023}}},
        {"boot bad 5 6", k6280, {}, {5, 6}, {{5, 7}, {899, 901}, {1023, 1023}}},
        {"fs bad 1025", kRef, {}, {1025}, {{1023, 1023}, {1024, 1024}, {1025, 1026}, {1026, 1027}}},
        {"fs bad 1025", kSkip, {}, {1025}, {{1023, 1023}, {1024, 1024}, {1025, 1026}}},
        {"fs start bad", kSkip, {}, {1023}, {{1022, 1022}, {1023, 1024}}},
        {"fs start bad", k6280, {}, {1023}, {{1023, 1024}}},
        {"padding continues the boot",
         kSkip,
         {{"EFS: Image Start block", 1000}},
         {5, 6},
         {{899, 901}, {900, 902}, {999, 1001}, {1000, 1023}}},
        {"small", kSkip, small, {1}, {{0, 0}, {1, 2}, {2, 3}, {4, 4}, {5, 5}}},
        // The padding is never programmed; a read lands on the block's own number.
        {"padding read", kRef, {}, {5, 6}, {{900, 900}, {1022, 1022}}},
        {"padding without room read", kSkip, small, {1}, {{3, 3}}},
    };
    for (const MapCase& c : cases) {
        ASSERT_EQ(Run(c.id, c.params, c.bad), 0) << c.what;
        EXPECT_TRUE(host.reports().empty()) << c.what;
        for (auto [logical, physical] : c.logical_to_physical) {
            EXPECT_EQ(Phys(logical), physical) << c.what << " id " << c.id << " logical " << logical;
            if (c.params.empty()) {
                EXPECT_EQ(Phys(logical, 1), logical) << "socket 1 has no bad blocks";
            }
        }
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

TEST_F(Efs, PaddingIsLeftOutOfTheJob) {
    ASSERT_EQ(Run(kRef, {}, {}), 0);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 899));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 900)) << "deselected and committed";
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1022));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1023));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 900)) << "erase keeps the padding";
}

struct FailCase {
    const char* what;
    u32 id;
    std::map<std::string, u32> params;
    std::vector<u32> bad;
    const char* text;  // empty: the socket passes
};

std::vector<u32> Run_(u32 first, u32 count) {
    std::vector<u32> v;
    for (u32 i = 0; i < count; ++i) {
        v.push_back(first + i);
    }
    return v;
}

TEST_F(Efs, SocketChecks) {
    const std::map<std::string, u32> b1000{{"EFS: Boot/Code Partition Size", 1000}};
    const char* padding =
        "There are too many bad blocks before the FS start on the device need:23 blocks of padding "
        "on DUT4 \n";
    auto with = [](std::vector<u32> v, u32 b) {
        v.push_back(b);
        return v;
    };
    const FailCase cases[] = {
        {"23 below S", kRef, b1000, Run_(100, 23), ""},
        {"24 below S", kRef, b1000, Run_(100, 24), padding},
        {"24 below S", kSkip, b1000, Run_(100, 24), padding},
        {"24 below S", k6280, b1000, Run_(100, 24), "Reserved block array too small, need:24 blocks on DUT4 \n"},
        {"S itself counts", kSkip, b1000, with(Run_(100, 23), 1023), padding},
        {"fs start bad", kRef, {}, {1023}, "Device FS Start block is bad on DUT 4."},
        {"24 above S", k6280, b1000, Run_(1100, 24), "Reserved block array too small, need:24 blocks on DUT4 \n"},
        {"24 above S", kRef, b1000, Run_(1100, 24), ""},
        {"23 above S", k6280, b1000, Run_(1100, 23), ""},
    };
    for (const FailCase& c : cases) {
        host.clear_reports();
        const int result = Run(c.id, c.params, c.bad);
        EXPECT_EQ(result, 0) << c.what << ": the host said go on";
        if (*c.text == '\0') {
            EXPECT_TRUE(host.reports().empty()) << c.what << " id " << c.id;
        } else {
            ASSERT_EQ(host.reports().size(), 1U) << c.what << " id " << c.id;
            EXPECT_EQ(host.reports()[0].mask, 0x1);
            EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(host.event_log(), std::vector<std::string>{c.text}) << c.what << " id " << c.id;
        }
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(Run(kRef, {}, {1023}), 1) << "stop";
}

TEST_F(Efs, ImageStartPastDeviceStartIsRefused) {
    host.set_param("EFS: Image Start block", 1024);
    Make(kSkip, 2048, 40);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Device FS start is less than the Image FS start.");
    EXPECT_EQ(e.file, "..\\BBMgr_QualcommSkipEFS");
    Make(k6280, 2048, 40);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).file, "..\\BBMgr_QualcommEFS");
}

// Faults of the text, mended.
TEST_F(Efs, MendedFaults) {
    // after "go on" for a failed socket, the good sockets still get their maps.
    Make(kRef, 2048, 40);
    m_mgr->Initialize();
    Report(0x1, {1023});
    Report(0x2, {5});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Phys(5, 1), 6U);
    EXPECT_EQ(Phys(1023, 1), 1023U);

    // a boot partition past S, or S past the device, is refused.
    for (auto [b, s] : {std::pair<u32, u32>{1024, 1023}, {900, 2049}}) {
        host.set_param("EFS: Boot/Code Partition Size", b);
        host.set_param("EFS: Device Start block", s);
        host.set_param("EFS: Image Start block", 1000);
        Make(kRef, 2048, 40);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    }
    host.clear_param("EFS: Boot/Code Partition Size");
    host.clear_param("EFS: Device Start block");
    host.clear_param("EFS: Image Start block");
    // a file-system block past the device raises 40 for an active socket only.
    host.set_param("EFS: Device Start block", 58);
    host.set_param("EFS: Image Start block", 56);
    host.set_param("EFS: Boot/Code Partition Size", 40);
    ASSERT_EQ(Run(kRef, {}, {60, 61, 62, 63}, 64, 4), 0);
    SetActiveSockets(0xF);
    EXPECT_EQ(Phys(57), 59U);
    EXPECT_HOST_ERROR(Phys(58), 40);
    SetActiveSockets(0xE);
    EXPECT_EQ(Phys(58, 1), 60U);
    host.clear_param("EFS: Device Start block");
    host.clear_param("EFS: Image Start block");
    host.clear_param("EFS: Boot/Code Partition Size");
}

TEST_F(Efs, SkipSchemeEraseSelection) {
    // Logical padding block 3 has no room below S = 4: block 3 is left out of the erase.
    const std::map<std::string, u32> small{
        {"EFS: Boot/Code Partition Size", 2}, {"EFS: Image Start block", 4}, {"EFS: Device Start block", 4}};
    ASSERT_EQ(Run(kSkip, small, {1}, 64, 4), 0);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 3));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 2));
    // the next chips, without bad blocks, get block 3 back.
    m_mgr->NewDevicesNotify();
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 3));

    // B = 3, I = 5, S = 6, bad 1 and 2: socket 0 boots from 0, 3, 4, and padding block 4
    // finds no room; physical block 4 holds boot data, so it stays erased.
    const std::map<std::string, u32> mid{
        {"EFS: Boot/Code Partition Size", 3}, {"EFS: Image Start block", 5}, {"EFS: Device Start block", 6}};
    ASSERT_EQ(Run(kSkip, mid, {1, 2}, 64, 4), 0);
    EXPECT_EQ(Phys(2), 4U);
    EXPECT_EQ(Phys(3), 5U);
    EXPECT_EQ(Phys(5), 6U);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 4));
    // A block the user left out of the erase stays out after the scheme's own changes.
    host.set_selection(SECTOR_CLASS_ERASE, true, {3});
    ASSERT_EQ(Run(kSkip, small, {1}, 64, 4), 0);
    m_mgr->NewDevicesNotify();
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 3));
}

}  // namespace
}  // namespace test
