// The data-offset schemes 0x73 and 0xb6: partitions numbered from 0 behind an image header of
// offb whole blocks.
#include "tests/bbm/schemes/partition/qmp_fixture.h"

namespace test {
namespace {

using Runs = std::vector<std::pair<u32, u32>>;

constexpr u32 kBlockWords = 64 * (2048 + 64);  // x8, 64 pages of 2048 + 64 bytes
constexpr u32 kNone = 0xFFFFFFFFU;

class DataOffset : public QmpTest {
protected:
    void Init(u32 id, u32 offsetBlocks, const std::vector<Part>& parts, u32 blocks = 1024) {
        host.set_param("QMP Max Partitions", static_cast<u32>(parts.size()));
        host.set_param("QMP Data Offset", offsetBlocks * kBlockWords);
        SetParts(parts, "QMP Partition ", 0, static_cast<u32>(parts.size()));
        Make(id, blocks, 20, 2048, 64, 8);
        m_mgr->Initialize();
        host.clear_event_log();
    }
    void Notify(u16 mask, std::initializer_list<u32> bad) {
        Report(mask, bad);
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    }
};

TEST_F(DataOffset, HeaderBlocksShiftTheData) {
    for (u32 id : {0x73U, 0xb6U}) {
        // Partition 0 is one to one on 0xb6, so the shifted case uses partition 1 there.
        Init(id, 1, {{0, 99, 10}, {200, 299, 20}});
        EXPECT_EQ(SelectedRuns(1024), (Runs{{1, 10}, {201, 220}})) << id;
        Notify(0x1, {3, 203});
        if (id == 0x73) {
            EXPECT_EQ(Map(0, 0, 11), (std::vector<u32>{kNone, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
        } else {
            EXPECT_EQ(Map(0, 0, 11), (std::vector<u32>{kNone, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        }
        // Logical 200 leads in from 199; the data from 201 on lands on the good blocks from 200.
        EXPECT_EQ(Map(0, 200, 5), (std::vector<u32>{199, 200, 201, 202, 204})) << id;
        EXPECT_EQ(Map(1, 200, 3), (std::vector<u32>{199, 200, 201})) << id;
        EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    }
}

TEST_F(DataOffset, OnX16TheOffsetCountsBusWords) {
    // 64 pages of 1024 + 32 words: a block is 67584 words, 135168 bytes. Counted in bytes, one
    // block of words would be no block offset, and two would shift the data by one block only.
    constexpr u32 kWordsPerBlock = 64 * (1024 + 32);
    struct Case {
        u32 offset;
        Runs runs;
    };
    const Case cases[] = {{kWordsPerBlock, {{1, 10}}}, {2 * kWordsPerBlock, {{2, 11}}}};
    for (const Case& c : cases) {
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        host.set_param("QMP Max Partitions", 1);
        host.set_param("QMP Data Offset", c.offset);
        SetParts({{0, 99, 10}}, "QMP Partition ", 0, 1);
        Make(0x73, 1024, 20, 1024, 32, 16);
        m_mgr->Initialize();
        EXPECT_EQ(SelectedRuns(1024), c.runs) << c.offset;
    }
}

TEST_F(DataOffset, DataBeyondEndStaysMappedAndWinsOverTheNextLeadIn) {
    // Two header blocks; partition 0's data is logical 2..10, partition 1's 12..20. With block 3
    // bad, the last data block of partition 0 (logical 10) lies past its End.
    Init(0x73, 2, {{0, 9, 9}, {10, 19, 9}});
    Notify(0x1, {3});
    EXPECT_EQ(Map(0, 2, 9), (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Map(0, 12, 2), (std::vector<u32>{10, 11}));
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    // Data past the device is refused.
    host.set_param("QMP Partition 1 Length", 1013);
    Make(0x73, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Partition Length is invalid value.");
}

TEST_F(DataOffset, UnusedPartitionsSelectNothing) {
    Init(0x73, 1, {{0, 99, 10}, {kNone, 0, 50}});
    EXPECT_EQ(SelectedRuns(1024), (Runs{{1, 10}}));
}

TEST_F(DataOffset, ParameterErrors) {
    struct Case {
        std::vector<std::pair<const char*, u32>> params;
        const char* message;
    };
    const Case cases[] = {
        {{{"QMP Max Partitions", 0}}, "Image Error: Number of Partitions set to 0."},
        {{{"QMP Data Offset", 1000}}, "This algorithm only supports data beginning at a block offset."},
        // More partitions than the job names: the first missing name.
        {{{"QMP Max Partitions", 0xFFFFFFFFU}}, "Missing parameter: QMP Partition 2 Start"},
        {{{"QMP Partition 1 End", 1025}}, "Partition End Address exceeds device size."},
    };
    for (u32 id : {0x73U, 0xb6U}) {
        for (const Case& c : cases) {
            Init(id, 0, {{0, 99, 10}, {200, 299, 20}});
            for (const auto& [name, value] : c.params) {
                host.set_param(name, value);
            }
            Make(id, 1024, 20, 2048, 64, 8);
            EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, c.message) << id;
        }
    }
}

TEST_F(DataOffset, LengthBeyondTheRange) {
    // 0x73 reports every socket of a partition that is too short, bad blocks or not.
    Init(0x73, 0, {{0, 9, 12}});
    Notify(0x0, {});
    EXPECT_EQ(host.reports().size(), 4U);
    EXPECT_EQ(host.event_log().front(), "Not enough blocks in partition 0 on DUT4 \n");
    // The host's answer to the reports does not change the result.
    host.clear_reports();
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    Notify(0x0, {});
    EXPECT_EQ(host.reports().size(), 4U);
    host.set_miscompare_answer(nullptr);
    // 0xb6 refuses the layout.
    host.set_param("QMP Max Partitions", 2);
    SetParts({{0, 9, 5}, {10, 19, 12}}, "QMP Partition ", 0, 2);
    Make(0xb6, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Partition Length is invalid value.");
}

TEST_F(DataOffset, NcPartitionZeroStaysOnItsBlocks) {
    Init(0xb6, 0, {{0, 9, 8}, {10, 19, 8}});
    Notify(0x1, {4});
    EXPECT_EQ(Map(0, 0, 9), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(host.reports().empty());
    // The bad block gets no data on its socket; the others are written.
    std::vector<u8> image(10 * 64 * 2112, 0x3C);
    ImagePageInfo w;
    w.beg_data_p = image.data();
    w.end_data_p = image.data() + image.size() - 1;
    w.num_blks = 10;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    m_mgr->PageDataGet(4, 0, mode, data, w);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(data[1], image.data() + 4 * 64 * 2112);
    m_mgr->PageDataGet(5, 0, mode, data, w);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
    EXPECT_EQ(data[0], image.data() + 5 * 64 * 2112);
}

TEST_F(DataOffset, NcSkipsBadBlocksBelowStart) {
    // Partition 1 leads in from block 9: 0xb6 skips the bad 9 and 10 there, 0x73 does not.
    const std::pair<u32, std::vector<u32>> cases[] = {{0x73, {9, 11, 12}}, {0xb6, {11, 12, 13}}};
    for (const auto& [id, phys] : cases) {
        Init(id, 1, {{0, 7, 5}, {10, 30, 5}});
        Notify(0x1, {9, 10});
        EXPECT_EQ(Map(0, 10, 3), phys) << id;
    }
}

TEST_F(DataOffset, NcNeedsBlockSeven) {
    Init(0xb6, 0, {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}});
    Notify(0x4, {7});
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Block#7 is bad on DUT2 \n", "Block#7 is bad on DUT2 \n"}));
    EXPECT_EQ(host.reports().size(), 2U);
    EXPECT_EQ(host.reports()[0].mask, 0x4);
}

TEST_F(DataOffset, MarkTables) {
    struct Case {
        u32 id;
        u32 main_words;
        u32 spare_words;
        u8 width;
        u32 position;  // kNone: absent
        std::vector<u16> table;
    };
    const Case cases[] = {
        {0x73, 1024, 32, 16, 6, Table(64, {{0, 1}, {3, 1}})},
        {0xb6, 1024, 32, 16, 6, Table(64, {{0, 1}, {6, 1}})},
        {0x73, 512, 16, 8, kNone, Table(64, {{5, 3}})},
        {0xb6, 2048, 64, 8, 2, Table(64, {{0, 3}, {2, 3}})},
        {0x73, 2048, 128, 8, 100, Table(102, {{0, 3}, {100, 3}})},
    };
    for (const Case& c : cases) {
        host.set_param("QMP Max Partitions", 1);
        host.set_param("QMP Data Offset", 0);
        SetParts({{0, 9, 5}}, "QMP Partition ", 0, 1);
        if (c.position != kNone) {
            host.set_param("BB Mark position", c.position);
        } else {
            host.clear_param("BB Mark position");
        }
        Make(c.id, 1024, 20, c.main_words, c.spare_words, c.width);
        m_mgr->Initialize();
        EXPECT_EQ(MarkTable(), c.table) << c.id;
    }
    // Word 32 of a 32-word spare area: 0x73 halves the position on x16, 0xb6 does not.
    for (const auto& [id, position] : {std::pair<u32, u32>{0x73, 64}, {0xb6, 32}}) {
        host.set_param("BB Mark position", position);
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(id, 1024, 20, 1024, 32, 16);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "BB Mark position is outside the spare area.");
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1023)) << "raised before any selection: " << id;
    }
}

TEST_F(DataOffset, DestructorLines) {
    for (const auto& [id, line] :
         {std::pair<u32, const char*>{0x73, "BBMgr_QualcommMPF_21: dtor\n"}, {0xb6, "BBMgr_NC_L300_04: dtor\n"}}) {
        Init(id, 0, {{0, 9, 5}});
        kernel.clear_trace();
        Drop();
        EXPECT_EQ(Trace(), std::string(line) + "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
        EXPECT_EQ(host.mem_outstanding(), 0U);
    }
}

}  // namespace
}  // namespace test
