// PocketMory: the VFL context, the system and context pages, the block map and its faults.
#include <cstring>

#include "bbm/schemes/filesystem/PocketMoryCode.h"
#include "tests/bbm/schemes/filesystem/fs_fixture.h"

namespace test {
namespace {

using Bytes8 = std::vector<u8>;

// Checks the PocketMory scheme over seven partitions passed as host parameters. Start writes the
// parameters and initializes the scheme, Scan lists bad blocks and runs the notification, and
// Translate, PageOf and Fetch then read back the block map and the pages. That order matters,
// since Initialize reads the parameters and the map and context pages follow the scan. Expected
// pages are assembled in the tests with pocketmory::Code, which the first test pins to fixed
// values. Bit n of a mask stands for socket index n.
struct Part {
    u32 start, end, length;
};
using Layout = std::array<Part, 7>;

// A row is Start, End (inclusive) and Length, and a Length short of the range leaves a gap:
// partition 7 uses 608 + 3486 = 4094, so blocks 608 to 4093, and leaves out 4094 and 4095.
// Partition 6 has Length 0 and still serves as the reserve, with 607 - 508 + 1 = 100 replacement
// blocks.
const Layout k4k = {
    {{0, 1, 1}, {2, 9, 1}, {10, 29, 16}, {30, 499, 470}, {500, 507, 1}, {508, 607, 0}, {608, 4095, 3486}}};
// Two banks of 2048 blocks.
const Layout k2Banks = {
    {{0, 1, 1}, {2, 9, 1}, {10, 29, 16}, {30, 499, 470}, {500, 507, 1}, {508, 607, 0}, {608, 2047, 1436}}};
// At width 8 a word is one byte, so a page is 2048 + 64 = 2112 bytes. The limit of 120 lies above
// the 101 bad blocks of the largest fault case.
const Geo kPm{4096, 2048, 64, 8, 128, 120};

// With two banks, the second bank's context block is 2048 + 500.
constexpr u32 kCtx = 500;  // the context block

class PocketMory : public FsTest {
protected:
    // Parameter names count partitions from 1, the array from 0. A call writes all 28 values, so
    // one that an earlier case changed or cleared does not carry over. The option goes to
    // partition 1 and the others get 0.
    void Params(const Layout& l, u32 option = 0) {
        for (u32 n = 0; n < 7; ++n) {
            const std::string p = "PocketMory " + std::to_string(n + 1) + " ";
            host.set_param(p + "Start", l[n].start);
            host.set_param(p + "End", l[n].end);
            host.set_param(p + "Length", l[n].length);
            host.set_param(p + "Option", n == 0 ? option : 0);
        }
    }
    // The parameters go in before Init because Initialize reads them. No scan runs here, so a test
    // that needs the block map calls Scan next.
    BadBlockMgr& Start(const Layout& l = k4k, u32 option = 0, const Geo& g = kPm) {
        Params(l, option);
        return Init(0x6F, g);
    }
    // The page handed out for (blk, page) over a window of that one block filled with `fill`.
    Bytes8 PageOf(u32 blk, u32 page, u32 d, u8 fill = 0x5A, BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        // Starts as null, so a socket the scheme gives no page reads as empty.
        u8* data[4] = {};
        BadBlockMgr::DATA_MODE_E mode = Fetch(blk, page, fill, data);
        if (mode_out != nullptr) {
            *mode_out = mode;
        }
        // Outside per-socket mode the sockets share data[0] and d plays no part. An empty result
        // means that no page was handed out.
        const u8* p = mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[d] : data[0];
        return p == nullptr ? Bytes8{} : Bytes8(p, p + m_mgr->m_page_sz_bytes);
    }
    // The pointers left in data can lead into m_window, so use them before the next Fetch refills
    // it.
    BadBlockMgr::DATA_MODE_E Fetch(u32 blk, u32 page, u8 fill, u8* data[4]) {
        const u32 bytes = m_mgr->m_page_sz_bytes * m_mgr->m_pages_per_blk;
        m_window.assign(bytes, fill);
        ImagePageInfo ipi{};
        ipi.beg_data_p = m_window.data();
        // Points at the last byte of the window, not one past it.
        ipi.end_data_p = m_window.data() + bytes - 1;
        ipi.beg_addr = blk * bytes;
        ipi.beg_blk = blk;
        ipi.num_blks = 1;
        // Starts as the shared mode, so a per-socket result can only come from the scheme.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        m_mgr->PageDataGet(blk, page, mode, data, ipi);
        return mode;
    }
    static u32 Le16(const Bytes8& v, u32 at) { return v[at] | (u32{v[at + 1]} << 8); }
    // The spare area MakeSpareData gives a 2048-byte page, worked out from the page's main bytes.
    static Bytes8 Spare2048(const Bytes8& page, u8 kind) {
        // Bytes that no later step sets stay erased.
        Bytes8 s(64, 0xFF);
        s[1] = 0;
        s[8] = kind;
        for (u32 k = 0; k < 4; ++k) {
            // Code k covers 512 main bytes and fills seven spare bytes, followed by a zero. For k
            // = 3 the code is at 40 to 46 and the zero at 47.
            pocketmory::Code(page.data() + 512 * k, 512, s.data() + 16 + 8 * k);
            s[23 + 8 * k] = 0;
        }
        Bytes8 block(512, 0xFF);
        // Bytes 4 to 47 include the kind and the four codes, so those have to be in place first.
        // The 44 bytes are padded with 0xFF to the 512 that the code runs over.
        std::copy(s.begin() + 4, s.begin() + 48, block.begin());
        pocketmory::Code(block.data(), 512, s.data() + 48);
        s[55] = 0;
        // The last eight bytes repeat the code over the spare and its zero.
        std::copy(s.begin() + 48, s.begin() + 56, s.begin() + 56);
        return s;
    }

    // A member, so that pointers from Fetch stay valid after it returns.
    Bytes8 m_window;
};

TEST_F(PocketMory, Code) {
    u8 out[7];
    pocketmory::Code(Bytes8(512, 0xFF).data(), 512, out);
    EXPECT_EQ(Bytes8(out, out + 7), (Bytes8{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    pocketmory::Code(Pattern512().data(), 512, out);
    EXPECT_EQ(Bytes8(out, out + 7), (Bytes8{0x61, 0x41, 0x9C, 0xB6, 0x9A, 0x38, 0x60}));
    // The buffer still holds the previous code, so a Code that wrote nothing would fail here.
    pocketmory::Code(Bytes8(512, 0).data(), 512, out);
    EXPECT_EQ(Bytes8(out, out + 7), Bytes8(7, 0));
}

TEST_F(PocketMory, ContextPageWithoutBadBlocks) {
    Start();
    ASSERT_EQ(Scan(0xF, {}), 0);
    for (u32 b : {0U, 7U, 500U, 508U, 4095U}) {
        EXPECT_EQ(Translate(b), (std::array<u32, 4>{b, b, b, b}));
    }
    BadBlockMgr::DATA_MODE_E mode;
    const Bytes8 page = PageOf(kCtx, 0, 2, 0x5A, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes8 main(2048, 0x00);
    // 65 words from byte 4: ten block numbers counting up from partition 7's start, the rest
    // erased. 608 = 0x260 is stored as 0x60, 0x02.
    for (u32 k = 0; k < 65; ++k) {
        main[4 + 2 * k] = k < 10 ? u8(608 + k) : 0xFF;
        main[5 + 2 * k] = k < 10 ? u8((608 + k) >> 8) : 0xFF;
    }
    std::fill(main.begin() + 136, main.begin() + 140, 0xFF);
    main[140] = 3;  // context index
    // The bitmap: 256 bytes at one bit for eight blocks reach 256 * 8 * 8 = 16384 blocks. With no
    // bad block, no bit is cleared.
    std::fill(main.begin() + 1752, main.begin() + 2008, 0xFF);
    EXPECT_EQ(Bytes(page, 0, 2048), main);
    EXPECT_EQ(Bytes(page, 2048, 64), Spare2048(page, 0x00));
    // This page repeats the context's four status bytes at its start and is erased after them. Its
    // spare differs from the context's in the kind, 0xFF instead of 0.
    const Bytes8 sys = PageOf(0, 126, 1);
    EXPECT_EQ(Bytes(sys, 0, 2048), [] {
        Bytes8 v(2048, 0xFF);
        v[0] = v[1] = v[2] = v[3] = 0;
        return v;
    }());
    EXPECT_EQ(Bytes(sys, 2048, 64), Spare2048(sys, 0xFF));
    EXPECT_EQ(PageOf(0, 125, 1), Bytes8(2112, 0x5A)) << "other pages are the image's";
}

struct CtxCase {
    const char* what;
    std::vector<u32> bad;  // socket index 1
    // Bad blocks of the TOC and of partition 3 move within their own partition and are not
    // counted, so {2, 3, 11} gives 0.
    u32 count;
    // An unused entry reads 0 and a bad reserved block 0xFFFF. Block 511 is entry 511 - 508 = 3.
    std::vector<std::pair<u32, u32>> list;   // replacement list entry -> value
    // A cleared bit marks a group of eight blocks, highest bit first. Block 100 is in group 12, so
    // byte 1 loses 0x80 >> 4 = 0x08 and reads 0xF7. Block 3000 is in group 375, the lowest bit of
    // byte 46, which reads 0xFE.
    std::vector<std::pair<u32, u8>> bitmap;  // bitmap byte -> value
    // One byte serves two context blocks: 503 is the fourth, at offset 3, and marks byte 3 / 2 =
    // 1.
    Bytes8 status;
    // Partition 3 moves in pairs: bad block 11 takes the good block 10 with it, so logical 10 goes
    // to 12. The TOC takes its first good block, 4 when 2 and 3 are bad.
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical
};

TEST_F(PocketMory, Contexts) {
    const CtxCase cases[] = {
        {"partition 4", {100}, 1, {{0, 100}, {1, 0}}, {{1, 0xF7}}, {0, 0, 0, 0}, {{100, 508}, {101, 101}}},
        {"reserved block", {511}, 1, {{3, 0xFFFF}, {0, 0}}, {}, {0, 0, 0, 0}, {}},
        {"context block", {503}, 1, {}, {}, {0, 1, 0, 0}, {{500, 500}}},
        {"TOC and partition 3", {2, 3, 11}, 0, {}, {}, {0, 0, 0, 0}, {{2, 4}, {10, 12}, {11, 13}, {12, 14}}},
        // blocks of the upper half are found under their own number.
        {"upper half",
         {100, 2148, 3000},
         3,
         {{0, 100}, {1, 2148}, {2, 3000}},
         {{1, 0xF7}, {33, 0xF7}, {46, 0xFE}},
         {0, 0, 0, 0},
         {{100, 508}, {2148, 509}, {3000, 510}}},
    };
    for (const CtxCase& c : cases) {
        Start();
        ASSERT_EQ(Scan(0x2, c.bad), 0) << c.what;
        EXPECT_TRUE(host.reports().empty()) << c.what << host.event_log_text();
        const Bytes8 page = PageOf(kCtx, 0, 1);
        EXPECT_EQ(Le16(page, 144), c.count) << c.what;
        EXPECT_EQ(Le16(page, 150), c.count) << c.what;
        for (auto [j, v] : c.list) {
            EXPECT_EQ(Le16(page, 152 + 2 * j), v) << c.what << " entry " << j;
        }
        for (auto [at, v] : c.bitmap) {
            EXPECT_EQ(page[1752 + at], v) << c.what << " bitmap byte " << at;
        }
        EXPECT_EQ(Bytes(page, 2008, 4), c.status) << c.what;
        EXPECT_EQ(Bytes(PageOf(0, 126, 1), 0, 4), c.status) << c.what;
        EXPECT_EQ(page[140], 3) << c.what;
        for (auto [l, p] : c.moved) {
            EXPECT_EQ(Translate(l)[1], p) << c.what << " logical " << l;
            // Index 0 has no bad block, so the move must not show in its map.
            EXPECT_EQ(Translate(l)[0], l) << c.what;
        }
    }
}

TEST_F(PocketMory, TwoBanksOnTwoPlanes) {
    // Under this option two context words are halved: the partition 7 start, 608 / 2 = 304, and
    // the second count, where 3 becomes 2.
    Start(k2Banks, 0x01010000);
    // each bank's context sees its own blocks only.
    ASSERT_EQ(Scan(0x1, {100, 101, 102, 2048 + 700}), 0);
    const Bytes8 bank0 = PageOf(kCtx, 0, 0);
    EXPECT_EQ(Le16(bank0, 0), 0U);
    EXPECT_EQ(Le16(bank0, 4), 304U) << "Start 7 / planes";
    EXPECT_EQ(Le16(bank0, 144), 3U);
    EXPECT_EQ(Le16(bank0, 150), 2U) << "half the count, rounded up";
    // Entry 3 is free: blocks 100 to 102 fill entries 0 to 2, and the second bank's bad block must
    // not appear here.
    EXPECT_EQ(Le16(bank0, 152 + 6), 0U);
    const Bytes8 bank1 = PageOf(2048 + kCtx, 0, 0);
    EXPECT_EQ(Le16(bank1, 0), 1U);
    EXPECT_EQ(Le16(bank1, 144), 1U);
    // The list holds numbers within the bank, 700 and not 2748.
    EXPECT_EQ(Le16(bank1, 152), 700U);
    EXPECT_EQ(Translate(2048 + 700)[0], 2048U + 508);
    EXPECT_EQ(Translate(2048 + 701)[0], 2048U + 701);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4096U);
    // banks shorter than their share of the device end the map early.
    Layout shorter = k2Banks;
    // Bank 0 now has 2000 blocks, so logical 2000 is the first block of bank 1, physical 2048, and
    // the last logical block, 4047, is physical 4095.
    shorter[6] = {608, 1999, 1380};
    Start(shorter, 0x01000000);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 2000U + 2048);
    ASSERT_EQ(Scan(0x1, {}), 0);
    EXPECT_EQ(Translate(2000)[0], 2048U);
    EXPECT_EQ(Translate(4047)[0], 4095U);
}

TEST_F(PocketMory, ErasedPagesAreNotWritten) {
    Start();
    ASSERT_EQ(Scan(0xF, {}), 0);
    u8* data[4] = {};
    Fetch(7, 3, 0xFF, data);
    EXPECT_EQ(data[0], nullptr);
    m_window.assign(m_window.size(), 0xFF);
    // Offset 2100 is past the 2048 main bytes. The main area is still blank, so the erased check
    // has to take in the spare as well.
    m_window[3 * 2112 + 2100] = 0xFE;  // one spare byte
    ImagePageInfo ipi{};
    ipi.beg_data_p = m_window.data();
    ipi.end_data_p = m_window.data() + m_window.size() - 1;
    ipi.beg_addr = 7 * 128 * 2112;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    m_mgr->PageDataGet(7, 3, mode, data, ipi);
    EXPECT_NE(data[0], nullptr);
}

// A 4096-byte page has eight codes, which start at spare byte 24 instead of 16. The last one is at
// 24 + 7 * 8 = 80.
TEST_F(PocketMory, LargePages) {
    Start(k4k, 0, Geo{4096, 4096, 128, 8, 128, 20});
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 page = PageOf(kCtx, 0, 0);
    const Bytes8 spare = Bytes(page, 4096, 128);
    EXPECT_EQ(Bytes(spare, 0, 9), (Bytes8{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(Bytes(spare, 16, 8), Bytes8(8, 0xFF));
    u8 code[7];
    pocketmory::Code(page.data(), 512, code);
    EXPECT_EQ(Bytes(spare, 24, 7), Bytes8(code, code + 7));
    pocketmory::Code(page.data() + 7 * 512, 512, code);
    EXPECT_EQ(Bytes(spare, 80, 7), Bytes8(code, code + 7));
    EXPECT_EQ(spare[87], 0x00);
    Bytes8 block(512, 0xFF);
    // Bytes 4 to 87 are covered here, 84 instead of the 44 of the smaller page, because eight
    // codes have to fit in.
    std::copy(spare.begin() + 4, spare.begin() + 88, block.begin());
    pocketmory::Code(block.data(), 512, code);
    EXPECT_EQ(Bytes(spare, 88, 7), Bytes8(code, code + 7));
    EXPECT_EQ(Bytes(spare, 96, 8), Bytes(spare, 88, 8));
    EXPECT_EQ(Bytes(spare, 104, 24), Bytes8(24, 0xFF));
}

struct PmFaultCase {
    const char* what;
    std::vector<u32> bad;  // socket index 2
    std::string text;
    Layout layout = k4k;
};

TEST_F(PocketMory, SocketFaults) {
    Layout gap = k4k;
    gap[3] = {30, 489, 460};  // blocks 490 .. 499 a gap, scanned but not counted
    // 99 bad blocks pass the count against 100 reserved blocks. With 490 and 491 there are 101 to
    // replace, and the last would land on 508 + 100 = 608, in partition 7.
    std::vector<u32> gap_bad = Blocks(31, 99);
    gap_bad.push_back(490);
    gap_bad.push_back(491);
    const PmFaultCase cases[] = {
        {"system block", {2048}, "", k2Banks},  // bank 1's first block (checked below)
        {"TOC", Blocks(2, 8), "Not enough blocks in TOC on DUT2 \n"},
        {"reserved area", Blocks(31, 100), "Not enough blocks in VFS reserved area on DUT2 \n"},
        // block 100's replacement 508 is bad itself.
        {"bad replacement", {100, 508}, "Not enough blocks in VFS reserved area on DUT2 \n"},
        // the status byte of blocks 500 and 501 reads good, but 500 is the one chosen.
        {"bad context block", {500}, "Not enough blocks in VFS reserved area on DUT2 \n"},
        // the gap's bad blocks push the last replacement out of partition 6.
        {"replacement beyond the reserved area", gap_bad, "Not enough blocks in VFS reserved area on DUT2 \n", gap},
    };
    for (const PmFaultCase& c : cases) {
        // End 7 tells the layouts apart: the one ending at 2047 needs the two-bank option.
        Start(c.layout, c.layout[6].end == 2047 ? 0x01000000U : 0U);
        // Drops whatever Start reported, so the checks below see the scan's reports alone.
        host.clear_reports();
        EXPECT_EQ(Scan(0x4, c.bad), 0) << c.what;
        const std::string text = c.text.empty() ? "System block is bad, 2048 bad block in socket 2 \n" : c.text;
        EXPECT_TRUE(Logged(text)) << c.what << "\n" << host.event_log_text();
        ASSERT_FALSE(host.reports().empty()) << c.what;
        // The number of reports is left open, but none may touch another socket.
        for (const auto& r : host.reports()) {
            EXPECT_EQ(r.mask, 0x4) << c.what;
        }
    }
}

TEST_F(PocketMory, MovedPairsLeaveShadows) {
    // two bad pairs in partition 3 move its blocks up; logical 24 and 25 keep blocks that
    // logical 20 and 21 now use. Erased pages there are fine, data fails the socket.
    Start();
    // Pairs 10/11 and 12/13 are lost, a shift of four blocks, so logical 20 goes to 24.
    ASSERT_EQ(Scan(0x2, {11, 13}), 0);
    EXPECT_EQ(Translate(20)[1], 24U);
    EXPECT_EQ(Translate(24)[1], 24U);
    u8* data[4] = {};
    Fetch(24, 0, 0xFF, data);
    EXPECT_EQ(data[0], nullptr);
    EXPECT_TRUE(host.reports().empty());
    const BadBlockMgr::DATA_MODE_E mode = Fetch(24, 0, 0x33, data);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // Socket 1 alone is left out, which is why the mode has to be per socket. The others still
    // share one page.
    EXPECT_EQ(data[1], nullptr);
    EXPECT_NE(data[0], nullptr);
    EXPECT_EQ(data[2], data[0]);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    Fetch(25, 0, 0x33, data);
    EXPECT_EQ(host.reports().size(), 1U) << "the socket fails once";
    EXPECT_NE(Fetch(20, 0, 0x33, data), BadBlockMgr::DATA_MODE_PER_DUT) << "the moved block writes as usual";
}

TEST_F(PocketMory, DataForABadBlockTheLayoutKeepsFailsTheSocket) {
    // The second bank's partition 3 is not remapped: its bad block 2060 keeps its place. An erased
    // page there is left out; data fails the socket instead of going into the bad block.
    Start(k2Banks, 0x01000000);
    ASSERT_EQ(Scan(0x1, {2060}), 0);
    EXPECT_EQ(Translate(2060)[0], 2060U);
    u8* data[4] = {};
    Fetch(2060, 0, 0xFF, data);
    EXPECT_EQ(data[0], nullptr);
    EXPECT_TRUE(host.reports().empty());
    Fetch(2060, 0, 0x33, data);
    EXPECT_EQ(data[0], nullptr);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    // The log numbers sockets downwards: index 0 is DUT4, index 2 is DUT2.
    EXPECT_TRUE(Logged("Block 2060 holds data for a bad block on DUT4 \n"));
}

TEST_F(PocketMory, LayoutRefusals) {
    struct Case {
        const char* what;
        Layout layout;
        Geo geo = kPm;
        const char* text = "PocketMory partitions do not fit the device";
    };
    Layout overlap = k4k;
    overlap[2] = {10, 29, 25};  // ends past partition 4's start
    Layout wrap = k4k;
    // End + 1 would wrap to 0 in 32 bits, so a plain comparison of End + 1 with the device size
    // would let this through.
    wrap[6].end = 0xFFFFFFFF;
    Layout past = k4k;
    past[6].end = 4097;
    Layout long_reserve = k4k;
    // The reserve now spans more than 890 blocks, while the two-byte entries from byte 152 to the
    // bitmap at 1752 number 800.
    long_reserve[5] = {508, 1400, 0};
    long_reserve[6] = {1400, 4095, 2600};
    Layout many_contexts = k4k;
    // Nine blocks now lie between 500 and partition 6, one more than four status bytes can cover.
    many_contexts[5] = {509, 607, 0};
    const Case cases[] = {
        {"overlapping partitions", overlap},
        {"End 7 wraps", wrap},
        {"End above the device", past, kPm, "Partition End Address exceeds device size."},
        {"reserved area beyond the list", long_reserve},
        {"context blocks beyond their status bytes", many_contexts},
        {"image beyond the device", k4k, Geo{4096, 2048, 64, 8, 128, 20, 5000}},
        {"bank beyond the bitmap", k4k, Geo{32768, 2048, 64, 8, 128, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params(c.layout);
        Build(0x6F, c.geo);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.text);
    }
    Params(k4k);
    // Cleared after Params, which would otherwise write it again.
    host.clear_param("PocketMory 6 Option");
    Build(0x6F, kPm);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Missing parameter: PocketMory 6 Option");
    // main areas below the context, or spare areas short of the codes.
    Params(k4k);
    // A 512-byte main area ends before the status bytes at 2008. A 2048-byte page needs 16 + 4 * 8
    // + 16 = 64 spare bytes, twice the 32 given.
    for (const Geo& g : {Geo{4096, 512, 16, 8, 128, 20}, Geo{4096, 2048, 32, 8, 128, 20}}) {
        Build(0x6F, g);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    }
}

TEST_F(PocketMory, Selection) {
    // No scan follows, so the selection has to be in place once Initialize returns.
    Start();
    // Gaps: partition 7 beyond its length (4094, 4095), partition 5's blocks after the context
    // block up to partition 6 (501 .. 507), partition 4's (none) and partition 3's (26 .. 29).
    for (u32 b : {4094U, 4095U, 501U, 507U, 26U, 29U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    for (u32 b : {0U, 2U, 25U, 30U, 500U, 508U, 4093U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
}

TEST_F(PocketMory, NoHostMemory) {
    Params(k4k);
    // Different starting points let some allocations succeed first, so a failure partway through
    // must end in the same host error.
    for (u32 n : {1U, 3U, 9U}) {
        host.fail_mem_alloc_from(n);
        Build(0x6F, kPm);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    }
}

TEST_F(PocketMory, PartitionSevenToTheDeviceEnd) {
    // the pairs of a partition filled to the last block stop at that block.
    Layout full = k4k;
    // 608 + 3488 = 4096, so the partition has no gap and block 4095 has no partner after it.
    full[6] = {608, 4095, 3488};
    Start(full);
    ASSERT_EQ(Scan(0x1, {4095}), 0);
    EXPECT_EQ(Translate(4094)[0], 4094U);
    EXPECT_EQ(Translate(4095)[0], 508U);
    EXPECT_EQ(Translate(0)[0], 0U);
}

}  // namespace
}  // namespace test
