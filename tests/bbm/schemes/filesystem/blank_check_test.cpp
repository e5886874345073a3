// The blank check of the file-system schemes: a bad block that the layout keeps in place but
// writes nothing into fails no socket.
#include <string>

#include "tests/bbm/blank_check_case.h"

namespace test {
namespace {

// 128 pages a block, 128 blocks; partition 6 (blocks 68..83, no data) is the reserved area,
// mapped one to one and erased in the image.
constexpr GenericNandGeometry kDevice{8, 2048, 64, 128, 128, 4, 1, 0x2C, 0xDA};

std::vector<std::pair<const char*, u32>> Layout() {
    const u32 parts[7][3] = {{0, 0, 1}, {1, 3, 1}, {4, 11, 4}, {12, 59, 40}, {60, 67, 1}, {68, 83, 0}, {84, 127, 40}};
    std::vector<std::pair<const char*, u32>> params;
    for (u32 n = 0; n < 7; ++n) {
        const std::string p = "PocketMory " + std::to_string(n + 1) + " ";
        params.emplace_back(ParamName(p + "Start"), parts[n][0]);
        params.emplace_back(ParamName(p + "End"), parts[n][1]);
        params.emplace_back(ParamName(p + "Length"), parts[n][2]);
        params.emplace_back(ParamName(p + "Option"), 0);
    }
    return params;
}

TEST(FileSystemBlankCheck, ABadReservedBlockFailsNoSocket) {
    // Socket index 0 has reserved block 70 bad: it keeps its place and gets nothing, so it is not
    // read there. Its neighbours, and block 70 of the other sockets, are.
    const BlankCheckCase c = {.what = "PocketMory",
                              .row = {.name = "pocketmory",
                                      .id = 0x6F,
                                      .device = kDevice,
                                      .params = Layout(),
                                      .image_blocks = 124,
                                      .edit_image =
                                          [](std::vector<u8>& image, const GenericNandGeometry& g) {
                                              const u64 block = u64{g.main_bytes + g.spare_bytes} * g.pages_per_block;
                                              std::fill(image.begin() + static_cast<std::ptrdiff_t>(68 * block),
                                                        image.begin() + static_cast<std::ptrdiff_t>(84 * block),
                                                        u8{0xFF});
                                          }},
                              .bad = {std::vector<u32>{70}, {}, {}, {}},
                              .checked = {{0, 69, 69}, {0, 71, 71}, {1, 70, 70}}};
    ExpectBlankCheck(c);
}

}  // namespace
}  // namespace test
