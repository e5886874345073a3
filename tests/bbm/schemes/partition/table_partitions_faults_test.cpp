// The mended faults of the partition schemes with tables that a job's parameters, geometry or
// image header trigger: each is refused at Initialize, before any selection changes. (The faults
// that depend on the bad blocks or the image's pages are tested with their schemes.)
#include <functional>
#include <string>

#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

struct Fault {
    const char* fault;
    u32 id;
    std::vector<std::pair<std::string, u32>> params;
    u32 mainWords = 2048, spareWords = 64;
    u8 width = 8;
    u32 code;
    const char* message;
    u32 dataBuffer = 0x80000;
    std::function<void(std::vector<u8>&)> header = {};
};

std::vector<std::pair<std::string, u32>> Smp(std::initializer_list<std::array<u32, 3>> blocks, u32 count = 0) {
    std::vector<std::pair<std::string, u32>> p = {{"SMP Partition Number", count != 0 ? count : blocks.size()}};
    u32 n = 1;
    for (const auto& b : blocks) {
        const std::string name = "SMP Partition " + std::to_string(n++);
        p.insert(p.end(),
                 {{name + " Start", b[0] * 64}, {name + " End", b[1] * 64 + 63}, {name + " Length", b[2] * 64}});
    }
    return p;
}

std::vector<std::pair<std::string, u32>> Mbbs(std::initializer_list<std::array<u32, 4>> parts) {
    std::vector<std::pair<std::string, u32>> p;
    for (const auto& q : parts) {
        const std::string name = "ALG_MBBS: Partition " + std::to_string(q[0]);
        p.insert(p.end(), {{name + " Start", q[1]}, {name + " Length", q[2]}, {name + " Size", q[3]}});
    }
    return p;
}

std::vector<std::pair<std::string, u32>> Qmp(u32 start, u32 end, u32 length) {
    std::vector<std::pair<std::string, u32>> p;
    for (u32 n = 1; n <= 16; ++n) {
        const std::string name = "QMP Partition " + std::to_string(n);
        p.insert(p.end(), {{name + " Start", n == 1 ? start : 0xFFFFFFFFU},
                           {name + " End", n == 1 ? end : 0xFFFFFFFFU},
                           {name + " Length", n == 1 ? length : 0}});
    }
    return p;
}

template <class... V>
std::vector<std::pair<std::string, u32>> With(std::vector<std::pair<std::string, u32>> p, V... extra) {
    (p.emplace_back(extra), ...);
    return p;
}

class TablePartitionsFaults : public TablePartitionsTest {};

TEST_F(TablePartitionsFaults, RefusedBeforeAnySelection) {
    const char* overlap = "Partition overlap.";
    const char* length = "Partition Length is invalid value.";
    const Fault cases[] = {
        {.fault = "F1", .id = 0xf3, .params = Mbbs({{0, 0, 2, 2}, {2, 8, 2, 2}}), .code = 553, .message = overlap},
        {.fault = "F1", .id = 0x42, .params = Smp({{10, 19, 2}, {0, 9, 2}}), .code = 553, .message = overlap},
        {.fault = "F2", .id = 0x42, .params = Smp({{0, 3, 5}}), .code = 553, .message = length},
        {.fault = "F2", .id = 0x9c, .params = Qmp(9, 3, 1), .code = 553, .message = length},
        {.fault = "F4",
         .id = 0x42,
         .params = With(Smp({{0, 3, 2}}), std::pair<std::string, u32>{"Special BB Mark Valid", 1},
                        std::pair<std::string, u32>{"Bad Block Marker Offset", 64}),
         .code = 553,
         .message = "Bad Block Marker Offset is outside the spare area."},
        {.fault = "F17",
         .id = 0xf9,
         .params = With(Mbbs({{0, 0, 6, 6}}), std::pair<std::string, u32>{"MBBS BCH4: Blocks Group for U-Boot", 0}),
         .code = 553,
         .message = "U-Boot Size must be multiple of Blocks Group."},
        {.fault = "F18",
         .id = 0xf3,
         .params = With(Mbbs({{0, 0, 2, 2}}), std::pair<std::string, u32>{"ALG_MBBS: BBS 0 partition", 16}),
         .code = 553,
         .message = "ALG_MBBS: BBS partition out of range."},
        {.fault = "F19",
         .id = 0xf3,
         .params = Mbbs({{0, 60, 2, 5}}),
         .code = 553,
         .message = "Partition End Address exceeds device size."},
        {.fault = "F20",
         .id = 0xf9,
         .params = Mbbs({{0, 0, 6, 6}}),
         .spareWords = 60,
         .code = 552,
         .message = "Spare area too small for the BB-Table."},
        {.fault = "F22",
         .id = 0xb8,
         .params = Qmp(0, 59, 50),
         .mainWords = 1024,
         .spareWords = 32,
         .width = 16,
         .code = 552,
         .message = "Multiple Partition Uboot needs an x8 device of 2048 + 64 bytes a page."},
        {.fault = "F23",
         .id = 0x9c,
         .params = With(Qmp(0, 9, 8), std::pair<std::string, u32>{"QMP Partition 1 Attribute", 0x81},
                        std::pair<std::string, u32>{"QMP Partition 2 Start", 10},
                        std::pair<std::string, u32>{"QMP Partition 2 End", 19},
                        std::pair<std::string, u32>{"QMP Partition 2 Length", 2},
                        std::pair<std::string, u32>{"QMP Partition 3 Start", 7},
                        std::pair<std::string, u32>{"QMP Partition 3 End", 7},
                        std::pair<std::string, u32>{"QMP Partition 3 Length", 1}),
         .code = 553,
         .message = overlap},
        // A bad-block map partition without an End would drop its data unseen.
        {.fault = "map partition without End",
         .id = 0x9c,
         .params = With(Qmp(0, 9, 8), std::pair<std::string, u32>{"QMP Partition 2 Start", 10},
                        std::pair<std::string, u32>{"QMP Partition 2 Length", 4},
                        std::pair<std::string, u32>{"QMP Partition 2 Style", 2}),
         .code = 553,
         .message = "Partition End Address is missing."},
        {.fault = "F28",
         .id = 0x42,
         .params = Smp({}, 29),
         .code = 553,
         .message = "SMP Partition Number is invalid value."},
        {.fault = "F28",
         .id = 0x78,
         .params = {{"SMP Partition Number", 0}},
         .code = 553,
         .message = "SMP Partition Number is invalid value."},
        {.fault = "F29",
         .id = 0x78,
         .params = Smp({{0, 3, 1}}),
         .code = 545,
         .message = "Data buffer too small for the boot block.",
         .dataBuffer = 100},
        {.fault = "F30",
         .id = 0xcb,
         .params = {{"Phoenix FileSystem Partition Length", 57}},
         .code = 553,
         .message = length},
        {.fault = "F31",
         .id = 0xd5,
         .params = {{"Partition 0 Physical Start", 2 * 131072},
                    {"Partition 0 Data Size", 3 * 131072},
                    {"Partition 1 Physical Start", 4 * 131072},
                    {"Partition 1 Data Size", 131072}},
         .code = 553,
         .message = overlap},
        {.fault = "F32",
         .id = 0x104,
         .params = {},
         .code = 553,
         .message = "Image Error: Invalid partition table.",
         .header = [](std::vector<u8>& image) { image[4] = 16; }},
        {.fault = "F32",
         .id = 0xcf,
         .params = {},
         .code = 553,
         .message = "Image Error: Invalid partition table.",
         .header =
             [](std::vector<u8>& image) {
                 // one partition whose data (5 blocks) does not fit its device range (4 blocks)
                 image[16] = 1;
                 image[512 + 4] = 5;
                 image[512 + 8] = 4;
                 image[512 + 12] = 4;
             }},
    };
    for (const Fault& c : cases) {
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        host.set_data_buffer_size(c.dataBuffer);
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        Make(c.id, 64, 4, c.mainWords, c.spareWords, c.width);
        if (c.header) {
            std::vector<u8> image(2u * 64 * m_mgr->m_page_sz_bytes, 0);
            c.header(image);
            SetImage(image);
        }
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        EXPECT_EQ(e.message, c.message) << c.fault << " on 0x" << std::hex << c.id;
        EXPECT_EQ(Selected(64).size(), 64U) << c.fault << " on 0x" << std::hex << c.id;
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

}  // namespace
}  // namespace test
