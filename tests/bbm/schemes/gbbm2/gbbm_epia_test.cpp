// The EPIA schemes: GBBM 2.3 with EXPIA (0xbf) and the GBBM 2.2 SMD image format (0x5f).
#include "bbm/EccRoutines.h"
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

class GbbmEpia : public GbbmTest {
protected:
    Bytes Generated(gbbm::Page page, u32 d = 0) {
        const u8* p = S().GeneratedPage(page, d);
        return Bytes(p, p + m_geo.PageBytes());
    }
    static Bytes Slice(const Bytes& b, u32 from, u32 to) { return Bytes(b.begin() + from, b.begin() + to); }
    // Writes each composed quarter's SmartMedia code of its sector into bytes 8-10.
    static void Code(Bytes& b, u32 spare, u32 quarters) {
        for (u32 q = 0; q < 4; ++q) {
            if ((quarters & (1U << q)) != 0) {
                EccGen3(b.data() + 512 * q, true);
                Put(b, spare + 16 * q + 8, {ecc_gen[0], ecc_gen[1], ecc_gen[2]});
            }
        }
    }
    static void Marker(Bytes& b, u32 at) { Put(b, at, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}); }
};

// ---- 0xbf ----------------------------------------------------------------------------------------

TEST_F(GbbmEpia, ExpiaTexts) {
    host.set_string("EPIAInf2", "ABC");
    host.set_string("EPIAInf3", std::string(300, 'x'));
    Init(0xbf, kC);
    ASSERT_EQ(PowerUp(), 0);
    Bytes a = Erased();
    Put(a, 256, {0x41, 0x42, 0x43, 0x00});
    Marker(a, 2048);
    EXPECT_TRUE(SamePage(Generated(gbbm::kEpiaA), a));
    Bytes b = Erased();
    std::fill(b.begin(), b.begin() + 256, u8{'x'});
    Marker(b, 2048);
    EXPECT_TRUE(SamePage(Generated(gbbm::kEpiaB), b)) << "a long text fills its field, with no terminator";

    // Page 0 of the first UPCB: H, H, B, B with H's quarter four times; of the first LPCB L, L, A, A.
    Bytes up = Erased();
    Header(up, 0, "ULOCKPCH", 103);
    Header(up, 512, "ULOCKPCH", 103);
    std::fill(up.begin() + 1024, up.begin() + 1280, u8{'x'});
    std::fill(up.begin() + 1536, up.begin() + 1792, u8{'x'});
    for (u32 q = 0; q < 4; ++q) {
        Marker(up, 2048 + 16 * q);
    }
    EXPECT_TRUE(SamePage(Managed(2, 0, 1), up));
    const Bytes lock = Managed(4, 0, 2);
    EXPECT_EQ(Slice(lock, 1024 + 256, 1024 + 260), (Bytes{0x41, 0x42, 0x43, 0x00}));
    EXPECT_EQ(lock[10], 126);
}

TEST_F(GbbmEpia, ExpiaByteOrderFollowsItsParameter) {
    host.set_job_flag(8, false);
    Init(0xbf, kC);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(Generated(gbbm::kHeadU)[8], 0x01) << "flag 0: nothing is swapped, whatever the job flag";

    host.set_param("GBBM2.3: CPU Endian", 1);
    host.set_string("EPIAInf1", "ABCDEFGHIJKL");
    host.set_string("EPIAInf3", "abcdefghijkl");
    Init(0xbf, kC);
    ASSERT_EQ(PowerUp(), 0);
    const Bytes head = Generated(gbbm::kHeadU);
    EXPECT_EQ(Slice(head, 0, 12), (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 0x00, 0x01, 0x00, 103}));
    EXPECT_EQ(Slice(head, 2048, 2056), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
    const Bytes a = Generated(gbbm::kEpiaA);
    EXPECT_EQ(Slice(a, 0, 14), (Bytes{'B', 'A', 'D', 'C', 'F', 'E', 'H', 'G', 'I', 'J', 'K', 'L', 0, 0xFF}))
        << "bytes 0-7 swapped, 8-511 put back";
    const Bytes b = Generated(gbbm::kEpiaB);
    EXPECT_EQ(Slice(b, 0, 14), (Bytes{'b', 'a', 'd', 'c', 'f', 'e', 'h', 'g', 'k', 'l', 'i', 'j', 0xFF, 0}))
        << "bytes 8-11 read 10, 11, 8, 9";
    EXPECT_EQ(Slice(Generated(gbbm::kMapU), 0, 4), (Bytes{0xFC, 0xFE, 0x00, 0x01}));
}

TEST_F(GbbmEpia, ExpiaOnlyOn1024WordPages) {
    for (const Geo& g : {kA, kB, kE, Geo{128, 8, 1024, 32, 8}}) {
        Init(0xbf, g);
        const sim::HostError e = EXPECT_HOST_ERROR(PowerUp(), 552);
        EXPECT_EQ(e.message, "Not defined spare area.") << g.main_words << " x" << int{g.width};
    }
}

// ---- 0x5f ----------------------------------------------------------------------------------------

class GbbmSmd : public GbbmEpia {
protected:
    void SetUp() override {
        GbbmEpia::SetUp();
        host.set_param("EPIAID", 0x12345678);
        host.set_param("EPIASize", 0x400);
    }
};

TEST_F(GbbmSmd, PartitionAndEpiaPages) {
    host.set_param("NumOfPartEntry", 2);
    const std::array<u32, 8> values = {7, 1, 0x40000, 0x20000, 8, 2, 0x60000, 0};
    for (u32 i = 0; i < 8; ++i) {
        static const char* const kFields[] = {"ID", "Attribute", "Start", "Length"};
        host.set_param("Partition " + std::to_string(i / 4 + 1) + " " + kFields[i % 4], values[i]);
    }
    host.set_string("EPIAInf2", "two");
    Init(0x5f, kC);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 100U);
    ASSERT_EQ(PowerUp(), 0);
    Bytes part = Erased();
    PutText(part, 0, "XSRPARTI");
    Put(part, 8, {0x00, 0x10, 0x01, 0x00, 2, 0, 0, 0});
    for (u32 i = 0; i < 8; ++i) {
        Put(part, 16 + 4 * i,
            {static_cast<u8>(values[i]), static_cast<u8>(values[i] >> 8), static_cast<u8>(values[i] >> 16), 0});
    }
    Marker(part, 2048);
    EXPECT_TRUE(SamePage(Generated(gbbm::kPart), part)) << "written unconverted";
    Bytes epia = Erased();
    Put(epia, 0, {0x78, 0x56, 0x34, 0x12, 0x00, 0x04, 0x00, 0x00});
    Put(epia, 8 + 252, {'t', 'w', 'o', 0});
    Marker(epia, 2048);
    EXPECT_TRUE(SamePage(Generated(gbbm::kEpiaA), epia));

    host.set_param("NumOfPartEntry", 0);
    Init(0x5f, kC);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(Slice(Generated(gbbm::kPart), 12, 20), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    host.set_param("NumOfPartEntry", 3);
    Build(0x5f, kC);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Missing parameter: Partition 3 ID");
}

TEST_F(GbbmSmd, FourSectorMapsWithSectorCodes) {
    Areas(13, 290, 222, 0);
    Init(0x5f, Geo{512, 8, 1024, 32, 16});
    ASSERT_EQ(PowerUp(Run(20, 200)), 0);
    Bytes map = Erased();
    for (u32 s = 0; s < 4; ++s) {
        Put(map, 512 * s, {0xFE, 0xFC, 0x01, 0x00});
    }
    for (u32 i = 0; i < 200; ++i) {
        const u32 at = (i < 127 ? 4 : 512 + 4) + 4 * (i % 127);
        const u32 replacement = 294 + i - 290;  // above the four upward blocks
        Put(map, at, {static_cast<u8>(20 + i), 0, static_cast<u8>(replacement), 0});
    }
    Marker(map, 2048);
    EXPECT_TRUE(SamePage(Generated(gbbm::kMapU), map));

    Bytes page1 = Erased();
    std::copy(map.begin(), map.begin() + 512, page1.begin());
    std::copy(map.begin(), map.begin() + 512, page1.begin() + 512);
    std::copy(map.begin() + 512, map.begin() + 1024, page1.begin() + 1024);
    std::copy(map.begin() + 512, map.begin() + 1024, page1.begin() + 1536);
    for (u32 q = 0; q < 4; ++q) {
        Marker(page1, 2048 + 16 * q);
    }
    Code(page1, 2048, 0xF);
    EXPECT_TRUE(SamePage(Managed(2, 1, 0), page1)) << "U0, U0, U1, U1, each quarter coded";

    Bytes page0 = Erased();
    Header(page0, 0, "ULOCKPCH", 293);
    Header(page0, 512, "ULOCKPCH", 293);
    Marker(page0, 2048);
    Marker(page0, 2064);
    Code(page0, 2048, 0x3);
    EXPECT_TRUE(SamePage(Managed(2, 0, 0), page0));
    EXPECT_TRUE(SamePage(Managed(3, 0, 0), Erased())) << "1024 words: no second header, no EPIA page";

    Areas(13, 240, 272, 0);
    Init(0x5f, Geo{512, 8, 1024, 32, 16});
    ASSERT_EQ(PowerUp(Run(14, 254)), 0);
    EXPECT_EQ(host.failed_sockets(), 0x0);
    ASSERT_EQ(PowerUp(Run(14, 255)), 0);
    EXPECT_TRUE(Logged("Map table is too small for 255 blocks on DUT1 \n"));
    EXPECT_EQ(host.failed_sockets(), 0x1);
}

TEST_F(GbbmSmd, LargePages2048) {
    Init(0x5f, kE);
    ASSERT_EQ(PowerUp(), 0);
    for (auto [k, names] : {std::pair{2U, 103U}, std::pair{3U, 102U}}) {
        Bytes want = Erased();
        Header(want, 0, "ULOCKPCH", names);
        Header(want, 512, "ULOCKPCH", names);
        Put(want, 1024, {0x78, 0x56, 0x34, 0x12, 0x00, 0x04, 0x00, 0x00});
        Put(want, 1536, {0x78, 0x56, 0x34, 0x12, 0x00, 0x04, 0x00, 0x00});
        for (u32 q = 0; q < 4; ++q) {
            Marker(want, 2048 + 16 * q);
        }
        Code(want, 2048, 0xF);
        EXPECT_TRUE(SamePage(Managed(k, 0, 1), want)) << "k " << k;
        BadBlockMgr::DATA_MODE_E mode{};
        EXPECT_TRUE(SamePage(Managed(k, 2, 1, &mode), Erased()));
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    }
}

}  // namespace
}  // namespace test
