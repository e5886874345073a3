// The QMP partition layout and the schemes that keep it: 0x1a, 0xe7, 0xdb, 0xd9, 0x103, 0xbe, 0xdd,
// 0x88, and the generic partitions 0x74, 0x72, 0x81.
#include "tests/bbm/schemes/partition/qmp_fixture.h"

namespace test {
namespace {

using Runs = std::vector<std::pair<u32, u32>>;

// One row per scheme, so that a single test body can run against all of them. Failure texts print
// `id` in decimal, so 0x1a shows up as 26.
struct Scheme {
    u32 id;
    const char* prefix;
    // Joined directly to the socket number, so the space belongs to the label: "SKT " gives "SKT
    // 1", while "DUT" gives "DUT1".
    const char* label;  // of the short-partition message
    // The file name a raised HostError must carry. It tells apart schemes that raise the same
    // message.
    const char* source;
};

// These schemes only take blocks away from the selection: what lies outside the data is
// deselected, and a block the user left out stays out. They need the partitions in ascending
// order. Tests pick rows by index (0 and 5), so a new row belongs at the end.
const Scheme kKeepSelection[] = {
    {0x1a, "QMP Partition ", "SKT ", "..\\BBMgr_QualcommMPF"},
    {0xe7, "QMP Partition ", "SKT ", "..\\BBMgr_QMPBRCMECC"},
    {0xdb, "QMP Partition ", "SKT ", "..\\BBMgr_QMPwithSpecialBBM"},
    {0xd9, "QMP Partition ", "SKT ", "..\\BBMgr_Skip_MPF_OMAP"},
    {0x103, "QMP Partition ", "SKT ", "..\\BBMgr_Skip_MixedECC"},
    {0xbe, "QMP Partition ", "DUT", "..\\BBMgr_HarmanMPF"},
    {0xdd, "QMP Partition ", "DUT", "..\\BBMgr_HarmanMPF_V2"},
    {0x88, "IMP Partition ", "DUT", "..\\BBMgr_InfinionMPF"},
};
// These schemes replace the selection with exactly the data blocks, whatever was selected before,
// and accept the partitions in any order.
const Scheme kForceSelection[] = {
    {0x74, "QMP Partition ", "DUT", "..\\BBMgr_GenericMPF"},
    {0x72, "QMP Partition ", "DUT", "..\\BBMgr_GenericMPF"},
    {0x81, "QMP Partition ", "DUT", "..\\BBMgr_GenericMPF"},
};

class QmpLayout : public QmpTest {
protected:
    // SetParts rewrites all 16 partitions, so none is left over from an earlier case. The event
    // log is cleared after Initialize so that later comparisons see only what the notification
    // logs. Reports and the program selection are not reset here; a test that loops must do that
    // itself.
    void Init(const Scheme& s, const std::vector<Part>& parts) {
        SetParts(parts, s.prefix);
        Make(s.id);
        m_mgr->Initialize();
        host.clear_event_log();
    }
};

TEST_F(QmpLayout, SelectionKeepsTheUsersChoiceInsideTheData) {
    for (const Scheme& s : kKeepSelection) {
        // Block 120 is left out by the user and lies inside partition 2's data, 100 to 149. It
        // must split that run into 100 to 119 and 121 to 149.
        host.set_selection(SECTOR_CLASS_PROGRAM, true, {120});
        Init(s, {{0, 99, 50}, {100, 199, 50}, {200, 299, 50}});
        EXPECT_EQ(SelectedRuns(1024), (Runs{{0, 49}, {100, 119}, {121, 149}, {200, 249}})) << s.id;
        // No partition used: nothing is programmed.
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        // The selection is filled again first, because the Init before it has already cut it down
        // to the data. An empty result therefore comes from this layout alone.
        Init(s, {});
        EXPECT_TRUE(SelectedRuns(1024).empty()) << s.id;
    }
}

TEST_F(QmpLayout, GenericSelectsTheDataInAnyOrder) {
    for (const Scheme& s : kForceSelection) {
        // Starting from nothing selected shows that the scheme itself turns the data blocks on.
        host.set_selection(SECTOR_CLASS_PROGRAM, false);
        Init(s, {{500, 599, 50}, {0, 99, 50}});
        EXPECT_EQ(SelectedRuns(1024), (Runs{{0, 49}, {500, 549}})) << s.id;
        // The data ends at the device's end: allowed; one more is not.
        Init(s, {{1000, 1023, 24}});
        // The selection is not reset before this Init, so the result also shows that blocks 0 to
        // 49 and 500 to 549 of the previous layout were turned off. The data ends exactly at the
        // device's end: 1000 + 24 = 1024.
        EXPECT_EQ(SelectedRuns(1024), (Runs{{1000, 1023}})) << s.id;
    }
}

// `phys` holds the expected physical blocks of consecutive logical blocks from `first` on, so its
// size sets how many are translated.
struct WalkCase {
    std::vector<Part> parts;
    std::vector<u32> bad;  // socket index 0
    u32 first;             // logical
    std::vector<u32> phys;
};

// Each partition is walked from its own Start, skipping bad blocks. In the first case logical 5
// goes to 7 because 5 and 6 are bad, and logical 10 goes to 13 because 12 is bad too. The second
// case shows that these skips do not carry over: logical 20 is still block 20, and only bad block
// 21 moves logical 21 to 22.
TEST_F(QmpLayout, DataGoesToTheFirstGoodBlocksOfItsRange) {
    const WalkCase cases[] = {
        {{{0, 19, 10}, {20, 39, 10}}, {5, 6, 12, 21}, 0, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 13}},
        {{{0, 19, 10}, {20, 39, 10}}, {5, 6, 12, 21}, 20, {20, 22, 23, 24}},
        // The walk passes End: a bad block beyond it is still skipped.
        {{{0, 9, 5}}, {3, 4, 10}, 6, {8, 9, 11, 12}},
        // Length 0 maps its range and selects none of it.
        {{{0, 9, 0}}, {2}, 0, {0, 1, 3}},
    };
    // One scheme for each kind of behaviour: a "SKT " scheme, a "DUT" scheme that keeps the
    // selection, and a generic one.
    for (const Scheme& s : {kKeepSelection[0], kKeepSelection[5], kForceSelection[0]}) {
        for (const WalkCase& c : cases) {
            Init(s, c.parts);
            for (u32 b : c.bad) {
                m_mgr->ReportBadBlock(0x1, b);
            }
            EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
            EXPECT_EQ(Map(0, c.first, static_cast<u32>(c.phys.size())), c.phys) << s.id;
            // Only socket index 0 was given bad blocks, so socket 1 must keep the identity map;
            // the sockets are mapped independently.
            EXPECT_EQ(Map(1, c.first, 3), (std::vector<u32>{c.first, c.first + 1, c.first + 2}));
            EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
        }
    }
}

// Each partition has 10 blocks for 8 of data, so it can spare two. Socket index 0 loses two in
// partition 2 and still fits. Socket index 3 loses three there, which leaves 7 good blocks for 8,
// and is reported alone.
TEST_F(QmpLayout, APartitionShortOfGoodBlocksFailsItsSocket) {
    for (const Scheme& s : kKeepSelection) {
        Init(s, {{0, 9, 8}, {10, 19, 8}});
        Report(0x1, {11, 12});         // socket index 0: two bad, as many as partition 2 spares
        Report(0x8, {3, 11, 12, 13});  // socket index 3: three in partition 2
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        ASSERT_EQ(host.reports().size(), 1U) << s.id;
        // The mask has one bit per socket, so index 3 is 0x8. `data` and the partition number in
        // the message count from 0, so 1 is the second partition. The socket number in the message
        // runs the other way: index 3 is printed as 1, and index 0 as 4.
        EXPECT_EQ(host.reports()[0].mask, 0x8);
        EXPECT_EQ(host.reports()[0].op, 6);
        EXPECT_EQ(host.reports()[0].data, 1);
        EXPECT_EQ(host.event_log(),
                  (std::vector<std::string>{std::string("Not enough blocks in partition 1 on ") + s.label + "1 \n"}));
        // The map is built all the same.
        EXPECT_EQ(Map(3, 10, 2), (std::vector<u32>{10, 14}));
        // Reports add up across notifications. They are cleared here and at the end of the loop so
        // that each count of one belongs to a single call.
        host.clear_reports();
        // The host's answer does not count: stop or go on, the socket is reported and the
        // notification passes.
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
        // The bad blocks are still held by the manager, so a second notification finds the same
        // shortage and reports it again.
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0) << s.id;
        ASSERT_EQ(host.reports().size(), 1U) << s.id;
        EXPECT_EQ(host.reports()[0].mask, 0x8);
        // The answer belongs to the host and would otherwise stay in force for the next scheme.
        host.set_miscompare_answer(nullptr);
        host.clear_reports();
    }
}

// Initialize accepts an End of up to 1024, the block count, while the notification asserts that
// End is below it. The last End that passes both is 1023.
TEST_F(QmpLayout, EndAtTheDeviceEndPassesInitializeAndFailsTheAssertion) {
    for (const Scheme& s : kKeepSelection) {
        Init(s, {{0, 1024, 10}});
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->BadBlocksReadNotify(), 32);
        EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
        EXPECT_EQ(e.file, s.source);
    }
}

TEST_F(QmpLayout, ParameterErrors) {
    for (const Scheme& s : kKeepSelection) {
        SetParts({{0, 1025, 10}}, s.prefix);
        Make(s.id);
        sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
        EXPECT_EQ(e.file, s.source);
        SetParts({{0, 9, 10}}, s.prefix);
        host.clear_param(std::string(s.prefix) + "3 End");
        // The same manager is initialized again after the first error, without a new Make.
        // Partition 3 is unused here, yet its End must exist: the parameters of unused partitions
        // are read as well.
        e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, std::string("Missing parameter: ") + s.prefix + "3 End");
        // An unused partition's End is still checked.
        SetParts({{0, 9, 10}, {0xFFFFFFFFU, 2000, 0}}, s.prefix);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    }
}

// Faults of the layout that the schemes used to take as they came.
struct LayoutFault {
    // Shown only when a check fails, to tell which layout was being tried.
    const char* what;
    std::vector<Part> parts;
    const char* message;
};

// Schemes that deselect must reject a layout they cannot work through in one ascending pass. The
// overlap is judged by the data, not by the ranges: data 0 to 59 runs into a Start of 50. In the
// case past the device, an End of 1024 passes the End check, and the data block at 1024 is what
// raises.
TEST_F(QmpLayout, LayoutsThatCannotBeDeselectedRaise) {
    const char* const kLayout =
        "Partitions must be used from the first on, in ascending order, with their data apart and inside the device.";
    const char* const kLength = "Partition Length is invalid value.";
    const LayoutFault cases[] = {
        {"partition 1 unused", {{0xFFFFFFFFU, 0, 0}, {100, 199, 50}}, kLayout},
        {"used after unused", {{0, 99, 50}, {0xFFFFFFFFU, 0, 0}, {200, 299, 50}}, kLayout},
        {"out of order", {{100, 199, 50}, {0, 99, 50}}, kLayout},
        {"overlapping data", {{0, 99, 60}, {50, 199, 50}}, kLayout},
        {"data past the device", {{1000, 1023, 24}, {1024, 1024, 1}}, kLayout},
        {"length beyond the range", {{0, 9, 11}}, kLength},
        {"end below start", {{10, 5, 1}}, kLength},
    };
    for (const Scheme& s : kKeepSelection) {
        for (const LayoutFault& c : cases) {
            SetParts(c.parts, s.prefix);
            Make(s.id);
            // Everything is selected before each Initialize, so the single run 0 to 1023
            // afterwards proves that the error came before any block was deselected.
            host.set_selection(SECTOR_CLASS_PROGRAM, true);
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            EXPECT_EQ(e.message, c.message) << s.id << ": " << c.what;
            EXPECT_EQ(SelectedRuns(1024), (Runs{{0, 1023}})) << "raised before any selection: " << c.what;
        }
    }
    // The generic schemes have messages of their own. A Start of 1025 is reported as a bad Start
    // even though End is out of range too. A Length of 25 from block 1000 would end at 1025, and
    // it also exceeds the 24 blocks of the range, so it gives the Length message.
    const LayoutFault generic[] = {
        {"start past the device", {{1025, 0xFFFFFFFFU, 0}}, "Partition Start Address is invalid value."},
        {"data past the device", {{1000, 1023, 25}}, kLength},
        {"length beyond the range", {{0, 9, 11}}, kLength},
    };
    for (const Scheme& s : kForceSelection) {
        for (const LayoutFault& c : generic) {
            SetParts(c.parts, s.prefix);
            Make(s.id);
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            EXPECT_EQ(e.message, c.message) << s.id << ": " << c.what;
        }
    }
}

TEST_F(QmpLayout, TwoLogicalBlocksOnOnePhysicalBlockFailTheSocket) {
    // The ranges overlap though the data does not: with block 5 bad, the last data block of
    // partition 1 reaches block 10, where partition 2's data starts.
    for (const Scheme& s : {kKeepSelection[0], kKeepSelection[5], kForceSelection[0]}) {
        // Initialize accepts this because the data, 0 to 9 and 10 to 19, is apart. With block 5
        // bad, logical 9 moves to block 10, which logical 10 also maps to. Partition 1 has good
        // blocks to spare up to 20, so this is a collision and not a shortage.
        Init(s, {{0, 20, 10}, {10, 30, 10}});
        // The last notification of the previous scheme leaves a report behind, and Init does not
        // clear reports.
        host.clear_reports();
        Report(0x1, {5});
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        ASSERT_EQ(host.reports().size(), 1U) << s.id;
        EXPECT_EQ(host.reports()[0].mask, 0x1);
        EXPECT_EQ(host.event_log(),
                  (std::vector<std::string>{std::string("Not enough blocks in partition 1 on ") + s.label + "4 \n"}));
        host.clear_reports();
        host.clear_event_log();
        // The host stops: the notification says so.
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
        // Unlike a partition that is short of blocks, where the notification returns 0 whatever
        // the host answers, a collision passes the host's stop on as 1.
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 1);
        host.set_miscompare_answer(nullptr);
    }
}

struct TableCase {
    u32 id;
    u32 main_words;
    u32 spare_words;
    u8 width;
    std::vector<std::pair<const char*, u32>> params;
    // The words up to and including the end code. The rows that write 15 as their last word spell
    // out the end code itself, since MarkTable stops there.
    std::vector<u16> table;  // empty: none offered
};

// The rows fix two things per scheme and page shape: where the codes stand and how long the table
// is. Without mask parameters the code is 3 on x8 and 1 on x16. With Valid set, the offset adds a
// second entry holding the same code as word 0, and the mask parameter changes both: masks 2 gives
// 5 at words 0 and 3.
TEST_F(QmpLayout, SpecialMarkTables) {
    using T = std::vector<u16>;
    const TableCase cases[] = {
        // The spare area's bytes give the length; small pages add spare byte or word 5.
        {0x1a, 512, 16, 8, {}, Table(16, {{0, 3}, {5, 3}})},
        {0x1a, 2048, 64, 8, {}, Table(64, {{0, 3}})},
        {0x1a, 256, 8, 16, {}, Table(16, {{0, 1}, {5, 1}})},
        {0x1a,
         1024,
         32,
         16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
         Table(64, {{0, 5}, {3, 5}})},
        {0x1a,
         1024,
         32,
         16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 1}},
         Table(64, {{0, 3}, {3, 3}})},
        // The offset counts only when Valid is set.
        {0x1a, 1024, 32, 16, {{"Bad Block Marker Offset", 3}}, Table(64, {{0, 1}})},
        // Pages of another size: the spare bytes still.
        {0x1a, 1024, 32, 8, {}, Table(32, {{0, 3}})},
        // An entry on the end code's word lengthens the table.
        {0x1a,
         2048,
         64,
         8,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         Table(65, {{0, 3}, {63, 3}})},
        {0xd9, 512, 16, 8, {}, Table(16, {{0, 3}, {5, 3}})},
        {0xd9, 2048, 64, 8, {}, Table(64, {{0, 3}})},
        {0xd9, 4096, 128, 8, {}, Table(224, {{0, 3}})},
        {0xd9, 2048, 64, 16, {}, Table(224, {{0, 1}})},
        {0xd9, 1024, 32, 8, {}, Table(32, {{0, 3}})},
        {0xbe, 512, 16, 8, {}, Table(64, {{0, 3}, {5, 3}})},
        {0xdd,
         1024,
         32,
         16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}},
         Table(64, {{0, 1}, {7, 1}})},
        {0x88, 2048, 64, 8, {}, Table(55, {{0, 3}, {52, 3}, {53, 3}})},
        {0x88, 1024, 32, 16, {}, Table(29, {{0, 1}, {26, 1}, {27, 1}})},
        {0x88, 512, 16, 8, {}, T{}},
        {0x74, 512, 16, 8, {}, T{3, 0, 0, 0, 0, 3, 15}},
        {0x72, 256, 8, 16, {}, T{1, 0, 0, 0, 0, 1, 15}},
        {0x74, 2048, 64, 8, {}, T{}},
        {0x81, 2048, 64, 8, {}, Table(55, {{0, 3}, {53, 3}})},
        {0x81, 1024, 32, 16, {}, T{1, 0, 0, 0, 0, 1, 15}},
        // Spare byte 53 lies past a 16-byte spare area; the table is the same.
        {0x81, 512, 16, 8, {}, Table(55, {{0, 3}, {53, 3}})},
        {0x103, 2048, 64, 8, {}, T{}},
        {0xdb, 2048, 64, 8, {}, Table(64, {{0, 3}})},
    };
    for (const TableCase& c : cases) {
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        // Scheme 0x88 reads its partitions under another prefix; with the QMP names alone its
        // Initialize would miss its parameters.
        SetParts({{0, 9, 5}}, c.id == 0x88 ? "IMP Partition " : "QMP Partition ");
        Make(c.id, 1024, 20, c.main_words, c.spare_words, c.width);
        m_mgr->Initialize();
        EXPECT_EQ(m_mgr->HasSpecialBBmark(), c.table.empty() ? 0 : 1) << c.id << " " << c.main_words;
        if (!c.table.empty()) {
            // The width is a u8, which a stream would print as a character; int{} makes it a
            // number.
            EXPECT_EQ(MarkTable(), c.table) << c.id << " " << c.main_words << "x" << int{c.width};
        }
        // Parameters outlive the manager. Without this, a Valid flag set by one row would still be
        // on in the row that expects the offset to be ignored.
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

TEST_F(QmpLayout, MarkOffsetOutsideTheSpareAreaRaises) {
    host.set_param("Special BB Mark Valid", 1);
    // The offset counts in words on x16, and the spare area has 32 of them, 0 to 31, so 32 is the
    // first one outside.
    host.set_param("Bad Block Marker Offset", 32);
    SetParts({{0, 9, 5}});
    for (u32 id : {0x1aU, 0xd9U, 0xbeU}) {
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(id, 1024, 20, 1024, 32, 16);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, "Bad Block Marker Offset is outside the spare area.");
        EXPECT_EQ(SelectedRuns(1024), (Runs{{0, 1023}})) << "raised before any selection: " << id;
    }
}

TEST_F(QmpLayout, OtherBusWidthsHaveNoMarkTable) {
    SetParts({{0, 9, 5}});
    for (const auto& [id, source] :
         {std::pair<u32, const char*>{0x1a, "..\\BBMgr_QualcommMPF"}, {0xbe, "..\\BBMgr_HarmanMPF"}}) {
        // A width of 32 is neither of the two that have a mark code. Both schemes raise the same
        // text, so the file name shows which of them raised it.
        Make(id, 1024, 20, 512, 16, 32);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
        EXPECT_EQ(e.file, source);
    }
}

TEST_F(QmpLayout, NoMemoryForTheMarkTableRaises) {
    SetParts({{0, 9, 5}}, "IMP Partition ");
    Make(0x88, 1024, 20, 1024, 32, 16);
    host.fail_mem_alloc_from(5);  // after the four maps
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
}

// The expected state is a mask of sockets, 0x0F being all four. It starts at partition 2's Start
// and runs to the device's end, beyond partition 2's own End of 199. With only one partition used
// there is no such start, and even block 1023 gives 0.
TEST_F(QmpLayout, MixedEccFromPartitionTwoUp) {
    SetParts({{0, 99, 50}, {100, 199, 50}});
    Make(0x103);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(99), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(100), 0x0F);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(1023), 0x0F);
    SetParts({{0, 99, 50}});
    Make(0x103);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(1023), 0);
}

// Both ids report the same source file, so the answer depends on the scheme id. It is available
// straight after Make, before Initialize.
TEST_F(QmpLayout, NfcZeroFillsBadBlocks) {
    EXPECT_EQ(Make(0x81).FillBadBlocksWithZeros(), 1);
    EXPECT_EQ(Make(0x74).FillBadBlocksWithZeros(), 0);
}

// The traces show how the classes are layered, as destructors run from the most derived class
// down. 0xe7 and 0xdb print a line of their own and then that of 0x1a, so they are built on it;
// the last three lines are common to every scheme in the table.
TEST_F(QmpLayout, DestructorLinesAndBuffers) {
    struct Lines {
        u32 id;
        const char* trace;
    };
    const Lines cases[] = {
        {0x1a, "BBMgr_QualcommMPF: dtor\n"},
        {0xe7, "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\n"},
        {0xdb, "BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\n"},
        {0xd9, "BBMgr_Skip_MPF_OMAP: dtor\n"},
        {0x103, "BBMgr_Skip_MixedECC: dtor\n"},
        {0xbe, "BBMgr_HarmanMPF: dtor\n"},
        {0xdd, "BBMgr_HarmanMPF_V2: dtor\n"},
        {0x88, "BBMgr_InfinionMPF: dtor\n"},
        {0x74, "BBMgr_GenericMPF: dtor\n"},
        {0x72, "BBMgr_GenericMPF: dtor\n"},
        {0x81, "BBMgr_GenericMPF: dtor\n"},
    };
    SetParts({{0, 9, 5}});
    // Both prefixes are set, so 0x88 finds its partitions in the same loop as the others.
    SetParts({{0, 9, 5}}, "IMP Partition ");
    for (const Lines& c : cases) {
        // A scheme dropped before its Initialize gives back nothing it does not hold.
        Make(c.id);
        Drop();
        EXPECT_EQ(host.mem_outstanding(), 0U);
        Make(c.id);
        m_mgr->Initialize();
        // Dropped here so that the comparison sees only the destructor lines, not what Make and
        // Initialize may have traced.
        kernel.clear_trace();
        Drop();
        EXPECT_EQ(Trace(), std::string(c.trace) + "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
        EXPECT_EQ(host.mem_outstanding(), 0U) << c.id;
    }
}

}  // namespace
}  // namespace test
