// The scheme base class: lists, checks, the event-log listing, page data and helpers.
#include "tests/bbm/scheme_fixture.h"

namespace test {
namespace {

// Exercises a bad-block manager through a simulated host: a test sets host parameters, has Make or
// MakeInitialized build a scheme, feeds it bad blocks, then reads back its fields, the event log
// and the recorded miscompare reports. Parameters have to be set before the scheme is built or
// initialised, since they are read during those steps. Building another scheme replaces the one in
// m_mgr, so a reference taken earlier must not be used afterwards. Refused calls surface as host
// errors whose number and often message are checked.
class BaseMgr : public SchemeTest {};

TEST_F(BaseMgr, GeometryComesFromTheRecord) {
    // Sizes are given in device words. At 8 bits a page is 2048 + 64 = 2112 bytes; the 16-bit
    // device below has 1024 + 32 = 1056 words, which is again 2112 bytes, so only the word counts
    // differ between the two.
    BadBlockMgr& m = Make(0x01, 4096, 80, 2048, 64, 8);
    EXPECT_EQ(m.m_tot_page_size, 2112U);
    EXPECT_EQ(m.m_mainarea_sz_bytes, 2048U);
    EXPECT_EQ(m.m_spare_sz_bytes, 64U);
    EXPECT_EQ(m.m_page_sz_bytes, 2112U);
    EXPECT_EQ(m.m_dev_word_size, 1U);
    Make(0x01, 4096, 80, 1024, 32, 16);
    EXPECT_EQ(m_mgr->m_page_sz_bytes, 2112U);
    EXPECT_EQ(m_mgr->m_mainarea_sz_bytes, 2048U);
    // The page-size query adds the spare area once the scheme is initialised.
    EXPECT_EQ(m_mgr->NumWordsProgPerPageGet(0, 0), 1024U);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->NumWordsProgPerPageGet(0, 0), 1056U);
    EXPECT_EQ(m_mgr->NumWordsReadPerPageGet(0, 0), 1056U);
}

// Make alone leaves the scheme uninitialised. Both reporting a block and announcing new devices
// must then raise error 32 rather than touch the lists.
TEST_F(BaseMgr, ListsRefuseUseBeforeInitialisation) {
    Make(0x01);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->ReportBadBlock(1, 5), 32);
    EXPECT_EQ(e.message, "not intialized");
    EXPECT_HOST_ERROR(m_mgr->NewDevicesNotify(), 32);
}

TEST_F(BaseMgr, RequiredGoodAreaIsCheckedWithoutWrapping) {
    // The end of the area is exclusive: 1000 + 25 = 1025 is refused on this device, while 1000 +
    // 24 = 1024 further down just fits.
    host.set_param("Required good block area: Start block", 1000);
    host.set_param("Required good block area: Number of blocks", 25);
    Make(0x01);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "NeededGoodBlock area exceeds device size.");
    // start + number wraps in 32 bits to a small value; the check still fires.
    host.set_param("Required good block area: Start block", 0xFFFFFFF0U);
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which a plain comparison of the sum with the device
    // size would accept.
    host.set_param("Required good block area: Number of blocks", 0x20);
    Make(0x01);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    host.set_param("Required good block area: Start block", 1000);
    host.set_param("Required good block area: Number of blocks", 24);
    Make(0x01);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->m_good_area_start, 1000U);
}

TEST_F(BaseMgr, SpareAreaOptionIsOnlyLogged) {
    for (auto [value, text] :
         {std::pair<u32, const char*>{0, "unused"}, {3, "ecc linux"}, {5, "ecc imx31"}, {6, "unkonw option"}}) {
        // Clearing the log on each pass keeps a line from the previous value from satisfying the
        // check.
        host.clear_event_log();
        host.set_param("Spare area", value);
        Make(0x01);
        m_mgr->Initialize();
        EXPECT_TRUE(Logged(std::string("Spare Area settings = ") + text)) << value;
    }
}

TEST_F(BaseMgr, ReportsAreListedUpToOneMoreThanTheLimit) {
    BadBlockMgr& m = MakeInitialized(0x01, 1024, 80);
    // Blocks 100 to 181 make 82 reports against a limit of 80. The list keeps 81, the one extra
    // entry being enough to show that the limit was passed, while the found counter goes on to 82.
    for (u32 b = 100; b < 182; ++b) {
        m.ReportBadBlock(0x1, b);
    }
    EXPECT_EQ(m.m_bad_blk_listed[0], 81U);
    EXPECT_EQ(m.m_bad_blk_found[0], 82U);
    // The overflow is recorded as a miscompare, yet the result is 0 because the host lets the run
    // go on. The notify also trims the list from 81 back to 80 entries.
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    // Sockets are numbered in reverse in messages: index 0 is Skt4 and index 3 is Skt1.
    EXPECT_TRUE(Logged("To many bad blocks on Skt4, need:82 blocks"));
    EXPECT_EQ(m.m_bad_blk_listed[0], 80U);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.reports()[0].address, 0U);
    EXPECT_EQ(host.reports()[0].data, 1);
}

TEST_F(BaseMgr, AReusedEntryStartsWithoutAReplacement) {
    BadBlockMgr& m = MakeInitialized(0x01);
    Report(0x3, {7, 9});
    // The stale values sit in different slots of two sockets, so the check below fails if reuse
    // clears only the first entry or only the first socket.
    m.m_bad_blk_list[0][0].replacement = 500;  // as a reserved-area scheme stores it
    m.m_bad_blk_list[1][1].replacement = 501;
    m.NewDevicesNotify();
    EXPECT_EQ(m.m_bad_blk_listed[0], 0U);
    Report(0x3, {8, 10});
    for (u32 d : {0U, 1U}) {
        EXPECT_EQ(m.m_bad_blk_list[d][0].block, 8U);
        EXPECT_EQ(m.m_bad_blk_list[d][0].replacement, 0U);
        EXPECT_EQ(m.m_bad_blk_list[d][1].replacement, 0U);
    }
}

// The required area covers blocks 10 to 14, so 12 fails while 9 and 15 are its nearest neighbours
// outside. Block 0 is judged separately from the area.
TEST_F(BaseMgr, ChecksFailEachSocketAndStopOnlyWhenTheHostSaysSo) {
    host.set_param("Required good block area: Start block", 10);
    host.set_param("Required good block area: Number of blocks", 5);
    BadBlockMgr& m = MakeInitialized(0x01);
    Report(0x8, {0});        // socket index 3: block 0
    Report(0x2, {12, 400});  // socket index 1: inside the required area
    Report(0x4, {15, 9});    // index 2: just outside on both sides
    // The host answers false, meaning stop, for socket index 1 only. Index 3 must still be checked
    // and reported after that, and the stop must survive its more lenient answer, hence a result
    // of 1 with two reports.
    host.set_miscompare_answer([](const sim::MisCompareReport& r) { return r.mask != 0x2; });
    EXPECT_EQ(m.BadBlocksReadNotify(), 1);
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{"Bad block in Required good block area on Skt3", "Block 0 is bad on Skt1"}));
    ASSERT_EQ(host.reports().size(), 2U);
    EXPECT_EQ(host.reports()[1].mask, 0x8);
}

// With neither area parameter set, a low block such as 3 must not be taken to lie in a required
// area.
TEST_F(BaseMgr, NoGoodAreaMeansNoAreaCheck) {
    BadBlockMgr& m = MakeInitialized(0x01);
    Report(0x1, {3});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(BaseMgr, PostBadBlockInfoListsEachSocket) {
    // 0xD is binary 1101, which leaves out index 1, shown as Skt3. Lines come out in index order,
    // so Skt4 is first.
    SetActiveSockets(0xD);  // index 1 inactive
    BadBlockMgr& m = MakeInitialized(0x01, 4096, 80);
    Report(0x1, {5, 1200});
    Report(0x4, {77});
    m.PostBadBlockInfo();
    EXPECT_EQ(m.m_post_count, 1U);
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{"Skt4 bad blocks= < 2> 5, 1200,", "Skt3 bad blocks= <disabled> ",
                                        "Skt2 bad blocks= < 1> 77,", "Skt1 bad blocks= < 0>"}));
}

// Being disabled replaces only the count in the line; blocks reported for the socket beforehand
// still follow it.
TEST_F(BaseMgr, AnInactiveSocketStillListsItsBlocks) {
    SetActiveSockets(0xE);
    BadBlockMgr& m = MakeInitialized(0x01);
    Report(0x1, {8, 9});
    m.PostBadBlockInfo();
    EXPECT_EQ(host.event_log()[0], "Skt4 bad blocks= <disabled>  8, 9,");
}

TEST_F(BaseMgr, PostBadBlockInfoShowsBlocksFoundBeyondTheList) {
    // A limit of 2 gives room for 3 entries, so the fourth block is counted but cannot be named.
    BadBlockMgr& m = MakeInitialized(0x01, 1024, 2);
    Report(0x1, {4, 5, 6, 7});
    m.PostBadBlockInfo();
    EXPECT_EQ(host.event_log()[0], "Skt4 bad blocks= < 4> found(only  3 listed) 4, 5, 6,");
}

TEST_F(BaseMgr, LongListingsBreakAfterACommaAndLoseNothing) {
    BadBlockMgr& m = MakeInitialized(0x01, 8192, 90);
    // The expected text is built as one unbroken line. The limit of 90 equals the number of
    // reports, so no block goes unlisted.
    std::string expected = "Skt4 bad blocks= <90>";
    for (u32 i = 0; i < 90; ++i) {
        m.ReportBadBlock(0x1, 1000 + i * 3);
        expected += " " + std::to_string(1000 + i * 3) + ",";
    }
    m.PostBadBlockInfo();
    std::string joined;
    std::size_t socket4_lines = 0;
    for (const std::string& line : host.event_log()) {
        // Continuation lines carry no socket prefix. The first line that starts with another
        // socket's name therefore ends the Skt4 listing.
        if (line.rfind("Skt", 0) == 0 && line.rfind("Skt4", 0) != 0) {
            break;
        }
        EXPECT_LE(line.size(), 85U);
        EXPECT_EQ(line.back(), ',') << line;
        joined += line;
        ++socket4_lines;
    }
    // Joining the pieces must give the text back exactly, including the space after each comma,
    // which moves to the start of the next line.
    EXPECT_EQ(joined, expected);
    // The header takes 21 characters and each block 6. The first line holds 10 blocks (81
    // characters) and later ones 14 (84), so the remaining 80 blocks need 6 more lines.
    EXPECT_EQ(socket4_lines, 7U);
}

TEST_F(BaseMgr, MgrLogMsgCutsAStretchWithoutCommasAtTheLimit) {
    BadBlockMgr& m = MakeInitialized(0x01);
    // The text has 103 characters and its first comma comes after 100, so there is nowhere to
    // break within 85. A hard cut leaves 15 letters plus the tail.
    const std::string text = std::string(100, 'a') + ", b";
    m.MgrLogMsg(text.c_str(), 200);
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{std::string(85, 'a'), std::string(15, 'a') + ", b"}));
    host.clear_event_log();
    m.MgrLogMsg("short, text", 5);  // short enough: posted as it stands
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"short, text"}));
}

TEST_F(BaseMgr, UserDataSizeCheck) {
    BadBlockMgr& m = MakeInitialized(0x01);
    // Info string 18 supplies the image size as text. A size equal to the maximum passes; one byte
    // more is refused.
    host.set_info_string(18, "1001");
    m.UserDataSizeCheck(1001);
    const sim::HostError e = EXPECT_HOST_ERROR(m.UserDataSizeCheck(1000), 41);
    EXPECT_EQ(e.message, "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)");

    // With a whole-device limit the die values are judged.
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 1024, 32, &host, 16, 100, 150, 900, 1000, 5000};
    host.set_param("Bad block handling type", 1);
    // Drop destroys the current scheme before m_mgr is overwritten. The reference m is dead from
    // here on, which is why the later calls go through m_mgr.
    Drop();
    m_mgr = BadBlockMgr::Construct(&p, nullptr);
    // The 10000 passed in is larger than the image size of 1001, so this refusal comes from the
    // limits in the record and not from the argument.
    const sim::HostError die = EXPECT_HOST_ERROR(m_mgr->UserDataSizeCheck(10000), 41);
    EXPECT_EQ(die.message.substr(0, 74), "User data image size for the Die exceeds maximum available size on the Die");
    EXPECT_LE(die.message.size(), 100U);
    host.set_info_string(18, "6000");
    const sim::HostError whole = EXPECT_HOST_ERROR(m_mgr->UserDataSizeCheck(10000), 41);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The expected text stops in mid-word, at the point up to which the message is compared.
    EXPECT_EQ(whole.message.rfind("Whole user data image size exceeds whole maximum available size on the devic", 0),
              0U);
}

// Mask 0x2 is socket index 1. The entry after the last listed block reads 0, and valid indexes end
// at 3.
TEST_F(BaseMgr, GetBadBlockTableCopiesOneSocketsList) {
    BadBlockMgr& m = MakeInitialized(0x01);
    Report(0x2, {30, 31});
    u32* table = nullptr;
    EXPECT_EQ(m.GetBadBlockTable(1, &table), 2U);
    EXPECT_EQ(table[0], 30U);
    EXPECT_EQ(table[1], 31U);
    EXPECT_EQ(table[2], 0U);
    EXPECT_EQ(EXPECT_HOST_ERROR(m.GetBadBlockTable(4, &table), 32).message, "assert failed: nDUT < MAX_SOCKET_NUM");
    EXPECT_EQ(EXPECT_HOST_ERROR(m.GetBadBlockTable(0, nullptr), 32).message, "assert failed: pBBTable != NULL");
}

TEST_F(BaseMgr, MandatoryParameters) {
    BadBlockMgr& m = MakeInitialized(0x01);
    u32 v = 7;
    // The line and file handed in must reappear in the error, so that it points at the caller and
    // not at the helper.
    const sim::HostError e = EXPECT_HOST_ERROR(m.SFValueGetPrivate("Lex: Device ID", &v, 4321, "..\\mine"), 553);
    EXPECT_EQ(e.message, "Missing parameter: Lex: Device ID");
    EXPECT_EQ(e.line, 4321);
    EXPECT_EQ(e.file, "..\\mine");
    host.set_param("Lex: Device ID", 9);
    EXPECT_TRUE(m.SFValueGetPrivate("Lex: Device ID", &v, 1, "x"));
    EXPECT_EQ(v, 9U);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4U);
}

TEST_F(BaseMgr, DefaultPageDataIsThePageInsideTheWindow) {
    BadBlockMgr& m = MakeInitialized(0x01, 64, 4);
    const u32 page = m.m_page_sz_bytes;
    // Two blocks of 64 pages hold 128 pages. Block 4, page 63 is at offset 64 + 63 = 127, the last
    // one. Note that end_data_p is inclusive while beg_addr counts bytes from the start of the
    // image.
    std::vector<u8> window(2 * 64 * page);  // logical blocks 3 and 4
    ImagePageInfo ipi;
    ipi.beg_data_p = window.data();
    ipi.end_data_p = window.data() + window.size() - 1;
    ipi.beg_addr = 3 * 64 * page;
    ipi.beg_blk = 3;
    ipi.num_blks = 2;
    // Starts as the other mode so that the check proves the call wrote it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    u8* data[4] = {};
    m.PageDataGet(4, 63, mode, data, ipi);  // the window's last page ends at end_data_p
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
    for (u8* d : data) {
        EXPECT_EQ(d, window.data() + (64 + 63) * page);
    }
    u8* read = nullptr;
    m.PageDataGetRead(3, 0, read, ipi);
    EXPECT_EQ(read, window.data());

    // Block 2, page 63 is the page directly before the window, and block 5, page 0 the one
    // directly after it.
    EXPECT_HOST_ERROR(m.PageDataGet(2, 63, mode, data, ipi), 40);  // before the window
    EXPECT_HOST_ERROR(m.PageDataGet(5, 0, mode, data, ipi), 40);   // after it
    EXPECT_HOST_ERROR(m.PageDataGet(3, 64, mode, data, ipi), 40);  // no such page
    EXPECT_HOST_ERROR(m.PageDataGet(60, 0, mode, data, ipi), 40);  // beyond the block count (60)
    // Inside the window, yet beyond the block count: the count alone refuses it.
    ipi.beg_addr = 60 * 64 * page;
    ipi.beg_blk = 60;
    EXPECT_HOST_ERROR(m.PageDataGet(61, 0, mode, data, ipi), 40);
    // The window goes back to block 3 first; otherwise the next call would be refused for its
    // position and not for the missing byte.
    ipi.beg_addr = 3 * 64 * page;
    ipi.beg_blk = 3;
    ipi.end_data_p -= 1;  // one byte short
    EXPECT_HOST_ERROR(m.PageDataGet(4, 63, mode, data, ipi), 40);
}

TEST_F(BaseMgr, SwapEndianAndFlexmemcpy) {
    BadBlockMgr& m = MakeInitialized(0x01);
    u8 bytes[4] = {0x61, 0x62, 0x63, 0x64};
    u8 out[4] = {};
    m.BBMgr_SwapEndian(bytes, 4, out, 16);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x62, 0x61, 0x64, 0x63}));
    // A null destination swaps in place. The result also shows that the 16-bit swap before it left
    // its source alone.
    m.BBMgr_SwapEndian(bytes, 4, nullptr, 32);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 4), (std::vector<u8>{0x64, 0x63, 0x62, 0x61}));
    m.BBMgr_SwapEndian(bytes, 4, out, 8);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x64, 0x63, 0x62, 0x61}));
    // The length must be a multiple of the swap unit: 3 bytes do not divide into 16-bit words, nor
    // 6 into 32-bit ones.
    EXPECT_EQ(EXPECT_HOST_ERROR(m.BBMgr_SwapEndian(bytes, 3, nullptr, 16), 553).message, "wrong parameters A\n");
    EXPECT_EQ(EXPECT_HOST_ERROR(m.BBMgr_SwapEndian(bytes, 6, nullptr, 32), 553).message, "wrong parameters A\n");
    EXPECT_EQ(EXPECT_HOST_ERROR(m.BBMgr_SwapEndian(bytes, 4, nullptr, 24), 553).message, "wrong parameters 2\n");
    EXPECT_EQ(EXPECT_HOST_ERROR(m.BBMgr_SwapEndian(nullptr, 4, nullptr, 8), 553).message, "wrong parameters 1\n");

    const u16 words[3] = {0x1122, 0x3344, 0x5566};
    u8 flat[6] = {};
    // At width 8 each word gives only its low byte, so three words fill three bytes.
    m.BBTable_Flexmemcpy(flat, words, 3, 8);
    EXPECT_EQ(std::vector<u8>(flat, flat + 3), (std::vector<u8>{0x22, 0x44, 0x66}));
    m.BBTable_Flexmemcpy(flat, words, 3, 0);  // the device's own width: 16, high byte first
    EXPECT_EQ(std::vector<u8>(flat, flat + 6), (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(EXPECT_HOST_ERROR(m.BBTable_Flexmemcpy(flat, words, 3, 32), 553).message, "BBTable_Flexmemcpy Error\n");
}

TEST_F(BaseMgr, DestructorReleasesTheLists) {
    MakeInitialized(0x00);
    // Construction writes trace lines too, so they are cleared to leave just the destructors,
    // which run from the derived class to the base.
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
}

}  // namespace
}  // namespace test
