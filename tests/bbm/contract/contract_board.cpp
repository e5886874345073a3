/*
 * Derives the inputs of a contract run from its row alone, so that separate boards given the same
 * row start from identical data and their chips can be compared. The image is a seeded pattern
 * with the row's edits on top, and the bad-block sets come from the row or from a default spread.
 * Rows register themselves in one shared list, and a chip can be reduced to its programmed pages
 * for comparison.
 */
#include "tests/bbm/contract/contract_board.h"

#include <algorithm>

namespace test {

std::string RowName(const ::testing::TestParamInfo<ContractRow>& info) { return info.param.name; }

std::vector<const ContractRow*>& AllContractRows() {
    // Constructed on first use, so registrations during static initialization work in whatever
    // order the files start.
    static std::vector<const ContractRow*> rows;
    return rows;
}

bool RegisterContractRows(const ContractRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Only the address is kept, so the row array must outlive the list.
        AllContractRows().push_back(&rows[i]);
    }
    return true;
}

std::vector<u8> StandardImage(const ContractRow& row, u32 blocks) {
    const GenericNandGeometry& g = row.device;
    const u32 page = g.main_bytes + g.spare_bytes;
    std::vector<u8> image(u64{blocks} * g.pages_per_block * page);
    u32 x = row.id * 2654435761U + 1;
    for (u8& b : image) {
        x = x * 1103515245U + 12345U;
        b = static_cast<u8>(x >> 16);
    }
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < 2 && p < g.pages_per_block; ++p) {
            const u64 at = (u64{b} * g.pages_per_block + p) * page + g.main_bytes;
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), g.spare_bytes, u8{0xFF});
        }
    }
    // Runs last, so that marks it puts in the spare areas of pages 0 and 1 are not erased again.
    if (row.edit_image) {
        row.edit_image(image, g);
    }
    return image;
}

std::vector<u8> ProgrammedPages(const sim::NandPackage& chip) {
    const sim::NandGeometry& g = chip.geometry();
    std::vector<u8> pages;
    std::vector<u8> indices;
    u32 index = 0;
    for (u32 b = 0; b < g.blocks_per_die * g.dies; ++b) {
        // The index also counts skipped erased pages, so it stays block * pages_per_block + page.
        for (u32 p = 0; p < g.pages_per_block; ++p, ++index) {
            if (chip.page_erased(b, p)) {
                continue;
            }
            const std::vector<u8> page = chip.read_page(b, p);
            pages.insert(pages.end(), page.begin(), page.end());
            for (u32 k = 0; k < 4; ++k) {
                indices.push_back(static_cast<u8>(index >> (8 * k)));
            }
        }
    }
    pages.insert(pages.end(), indices.begin(), indices.end());
    return pages;
}

BadSets DefaultBad(const ContractRow& row) {
    BadSets bad = row.bad;
    if (!row.bad_blocks) {
        return BadSets{};
    }
    if (std::all_of(bad.begin(), bad.end(), [](const std::vector<u32>& v) { return v.empty(); })) {
        const u32 blocks = row.device.blocks;
        // With 64 blocks: {3}, {5, 32}, {1, 9, 61} and none.
        bad = {std::vector<u32>{3}, std::vector<u32>{5, blocks / 2}, std::vector<u32>{1, 9, blocks - 3},
               std::vector<u32>{}};
    }
    return bad;
}

BadSets MovedBad(const ContractRow& row, const BadSets& bad) {
    // One non-empty list selects the row's whole set, its empty lists included.
    if (std::any_of(row.moved_bad.begin(), row.moved_bad.end(), [](const std::vector<u32>& v) { return !v.empty(); })) {
        return row.moved_bad;
    }
    BadSets moved = bad;
    for (auto& list : moved) {
        for (u32& b : list) {
            // The last block has no successor and stays: of 64 blocks, 61 becomes 62 but 63
            // remains.
            b = b + 1 < row.device.blocks ? b + 1 : b;
        }
    }
    return moved;
}

u32 ImageBlocks(const ContractRow& row) {
    return row.image_blocks != 0 ? row.image_blocks : row.device.blocks - row.device.max_bad_blocks;
}

}  // namespace test
