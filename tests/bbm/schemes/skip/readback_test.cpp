// The read-back scheme: its window of chip blocks, the blocks it leaves out, its mark table and
// the mended window faults.
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

constexpr Geometry kDevice{.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 2};

class ReadBack : public SkipATest {
protected:
    void SetUp() override {
        SkipATest::SetUp();
        m_geometry = kDevice;
        MakeImage(400);
    }
    BadBlockMgr& Start(std::initializer_list<std::pair<const char*, u32>> params) {
        for (const auto& [name, value] : params) {
            host.set_param(name, value);
        }
        Make(0x8C, kDevice);
        m_mgr->Initialize();
        return *m_mgr;
    }
    const u8* Read(u32 blk, u32 page = 0) {
        u8* p = nullptr;
        m_mgr->PageDataGetRead(blk, page, p, m_window);
        return p;
    }
};

TEST_F(ReadBack, DefaultsReadTheWholeDeviceInPlace) {
    Start({});
    const auto& log = host.event_log();
    ASSERT_GE(log.size(), 12U);
    EXPECT_EQ(log[0], "BBMgr_ReadBack::Initialize()\n");
    EXPECT_EQ(log[1], "\n" + std::string(58, '!') + "\n");
    EXPECT_EQ(log[6], std::string(58, '!') + "\n\n");
    EXPECT_TRUE(
        Logged("Only blocks #0th ~ #4095th of the chip will be read and other location of the image file is "
               "meaningless\n"));
    EXPECT_TRUE(Logged("#0th ~ #4095th blocks of the chip will located at the same location of the image file.\n"));
    EXPECT_EQ(log.back(),
              "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
              "range!\n");
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4096U);
    EXPECT_EQ(m_mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(Read(399, 1), ImagePage(399, 1));
    const Pages p = Get(7, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
    EXPECT_EQ(p.data[2], ImagePage(7, 1));
    // Bad blocks fail nothing.
    Report(0x1, {1, 2, 3, 4, 5});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(ReadBack, AWindowInPlace) {
    Start({{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 200}});
    EXPECT_EQ(Read(99), nullptr);
    EXPECT_EQ(Read(100), ImagePage(100, 0));
    EXPECT_EQ(Read(299, 1), ImagePage(299, 1));
    EXPECT_EQ(Read(300), nullptr);
    EXPECT_EQ(Translate(150), (std::array<u32, 4>{150, 150, 150, 150}));
    Start({{"BBM RB: Total Read Blocks", 4000}});
    EXPECT_TRUE(
        Logged("Only blocks #100th ~ #4095th of the chip will be read and other location of the image file "
               "is meaningless\n"));
}

TEST_F(ReadBack, AMovedWindow) {
    Start(
        {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 200}});
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 200U);
    EXPECT_EQ(Translate(0)[0], 100U);
    EXPECT_EQ(Translate(199)[3], 299U);
    EXPECT_EQ(Read(0), ImagePage(0, 0));
    EXPECT_EQ(Read(199), ImagePage(199, 0));
    EXPECT_EQ(Read(200), nullptr);
    EXPECT_TRUE(
        Logged("#100th ~ #299th blocks of the chip will located from 0th ~ #199th blocks of the image file.\n"));
    // A start beyond the device starts at 0.
    Start({{"BBM RB: Read Chip Blocks From", 5000}});
    EXPECT_EQ(Translate(3)[0], 3U);
}

TEST_F(ReadBack, BadBlocksAreLeftOutForAllSocketsUnlessRead) {
    Start({});
    Report(0x4, {7});
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{7, 7, 0, 7}));
    EXPECT_EQ(Read(7, 1), nullptr);
    EXPECT_EQ(Get(7, 0).data[0], nullptr);
    EXPECT_EQ(Read(8), ImagePage(8, 0));
    Start({{"BBM RB: Read Bad Blocks", 1}});
    Report(0x4, {7});
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{7, 7, 7, 7}));
    EXPECT_EQ(Read(7), ImagePage(7, 0));
}

TEST_F(ReadBack, MarkStyle) {
    Start({{"BBM RB: BB Mark Style", 0x10003}, {"BBM RB: BB Mark Location", 2}});
    EXPECT_EQ(m_mgr->HasSpecialBBmark(), 1);
    const u16* t = m_mgr->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<u16>(t, t + 17),
              (std::vector<u16>{0, 0, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}));
    EXPECT_TRUE(Logged("BB mark located at #2th of spare area, style is 0x10003\n"));
    const u32 before = host.mem_outstanding();
    Drop();
    EXPECT_EQ(host.mem_outstanding(), before - 1) << "the table goes back";

    struct Bad {
        u32 style;
        u32 location;  // 0xFFFFFFFF: not set
        const char* message;
    };
    const Bad cases[] = {
        {3, 0xFFFFFFFF, "'BBM RB: BB Mark Location' missed"},
        {3, 16, "'BBM RB: BB Mark Location' has bad value"},
        // Codes other than 1 to 6 would check nothing.
        {7, 0, nullptr},
        {0x10000, 0, nullptr},
    };
    for (const Bad& c : cases) {
        host.set_param("BBM RB: BB Mark Style", c.style);
        if (c.location == 0xFFFFFFFF) {
            host.clear_param("BBM RB: BB Mark Location");
        } else {
            host.set_param("BBM RB: BB Mark Location", c.location);
        }
        Make(0x8C, kDevice);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        if (c.message != nullptr) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST_F(ReadBack, MendedWindowFaults) {
    // A moved window without a total stops at the device's end.
    Start({{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}});
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 3996U);
    EXPECT_EQ(Translate(3995)[0], 4095U);
    // Moved, the lists are searched with the chip block.
    Report(0x1, {105});
    EXPECT_EQ(Translate(5), (std::array<u32, 4>{0, 105, 105, 105}));
    EXPECT_EQ(Read(5), nullptr);
    EXPECT_EQ(Translate(105)[0], 205U);
    EXPECT_EQ(Read(105), ImagePage(105, 0));
    // A total that wraps with the start is replaced.
    host.clear_param("BBM RB: Move Read Blocks");
    Start({{"BBM RB: Read Chip Blocks From", 1}, {"BBM RB: Total Read Blocks", 0xFFFFFFFF}});
    EXPECT_TRUE(
        Logged("Only blocks #1th ~ #4095th of the chip will be read and other location of the image file is "
               "meaningless\n"));
    Start({{"BBM RB: Move Read Blocks", 1}});
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4095U);
    // A page before the window raises 40 like one past it.
    host.clear_param("BBM RB: Move Read Blocks");
    host.clear_param("BBM RB: Read Chip Blocks From");
    host.clear_param("BBM RB: Total Read Blocks");
    Start({});
    const u32 block = kDevice.pages * PageBytes();
    m_window.beg_data_p = m_image.data() + 10 * block;
    m_window.beg_addr = 10 * block;
    EXPECT_EQ(Read(10), ImagePage(10, 0));
    EXPECT_HOST_ERROR(Read(9, 1), 40);
    EXPECT_HOST_ERROR(Read(400), 40);
}

}  // namespace
}  // namespace test
