// The chipset boot-format schemes' rows of the contract.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/contract/contract.h"
#include "tests/bbm/schemes/bootformat/im_file.h"

namespace test {
namespace {

// The EFS layouts: boot blocks 0-7, padding 8-19 (never written), the file system at block 20.
const std::vector<std::pair<const char*, u32>> kEfsParams = {
    {"EFS: Boot/Code Partition Size", 8}, {"EFS: Image Start block", 20}, {"EFS: Device Start block", 20}};
bool EfsCarried(u32 block, u32 /*page*/) { return block < 8 || block >= 20; }
ContractRow EfsRow(const char* name, u32 id, const GenericNandGeometry& device = kSmallX8) {
    return {.name = name,
            .id = id,
            .device = device,
            .params = kEfsParams,
            .carried = EfsCarried,
            .streamed = Streamed::Same};
}

// The Monahans relocation: four reserve blocks at the top; the table in the last page of block 0.
const std::vector<std::pair<const char*, u32>> kMonParams = {{"MON: Number of Reserved blocks", 4}};
const std::vector<std::pair<const char*, u32>> kMonCodeParams = {{"MON: Number of Reserved blocks", 4},
                                                                 {"Spare area", 1}};
bool MonCarried(u32 block, u32 page) { return block != 0 || page != 7; }
bool AllOnDie(u32 /*block*/) { return true; }
bool NoneCarried(u32 /*block*/, u32 /*page*/) { return false; }
bool OnDieFromBlock1(u32 block) { return block >= 1; }
// A Monahans scheme with its code in the spare area; those that write with the device's on-die
// ECC name its blocks.
ContractRow MonRow(const char* name, u32 id, const GenericNandGeometry& device = kSmallX8,
                   std::function<bool(u32)> onDie = {}, Streamed streamed = Streamed::Refuses) {
    return {.name = name,
            .id = id,
            .device = device,
            .params = kMonCodeParams,
            .carried = MonCarried,
            .on_die_ecc = std::move(onDie),
            .streamed = streamed};
}

// ICERA: header copies in blocks 0-3 (pages 0 and 1 generated), boot copies 4-7, 8-15 left out,
// the file system from block 16. A bad header block fails its socket.
bool IceraCarried(u32 block, u32 page) { return !(block < 4 && page < 2) && !(block >= 8 && block < 16); }
const std::array<std::vector<u32>, 4> kIceraBad = {std::vector<u32>{5}, std::vector<u32>{9, 32},
                                                   std::vector<u32>{20, 21, 61}, std::vector<u32>{}};
ContractRow IceraRow(const char* name, u32 id, const GenericNandGeometry& device = kSmallX8,
                     std::vector<std::pair<const char*, u32>> params = {}) {
    return {.name = name,
            .id = id,
            .device = device,
            .params = std::move(params),
            .bad = kIceraBad,
            .carried = IceraCarried,
            .streamed = Streamed::Refuses};
}

// MTK: 16 partitions of four (File Trans) or five (FDM 4.5) values each.
struct MtkPart {
    u32 start, size, codeflag, flag, maxblks;
};
std::vector<std::pair<const char*, u32>> MtkParams(std::initializer_list<MtkPart> parts, bool fdm45,
                                                   std::vector<std::pair<const char*, u32>> more = {}) {
    std::vector<std::pair<const char*, u32>> out = std::move(more);
    const std::vector<MtkPart> list(parts);
    for (u32 i = 0; i < 16; ++i) {
        const MtkPart p = i < list.size() ? list[i] : MtkPart{0xFFFFFFFFU, 0, 1, 0, 0};
        const auto name = [i](const char* field) {
            return ParamName("MTK Partition " + std::to_string(i + 1) + " " + field);
        };
        out.emplace_back(name("Start"), p.start);
        out.emplace_back(name("Size"), p.size);
        out.emplace_back(name("CodeFlag"), p.codeflag);
        out.emplace_back(name(fdm45 ? "MRFlag" : "MFlag"), p.flag);
        if (fdm45) {
            out.emplace_back(name("Max blocks"), p.maxblks);
        }
    }
    return out;
}
// A device with room for one 256-block region from block 48.
constexpr GenericNandGeometry kMtkDevice{8, 2048, 64, 8, 320, 8, 1, 0x2C, 0xDA};
// The file system's ten blocks all go to region 0: the placement table at image block 59 is zero.
void MtkPlacement(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u64 at = u64{59} * g.pages_per_block * (g.main_bytes + g.spare_bytes);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), 40, u8{0});
}
bool MtkCarried(u32 block, u32 page) {
    const bool generated = (block == 0 && page == 0) || (block == 4 && (page == 0 || page == 7)) ||
                           (block == 8 && page == 0) || (block == 58 && page == 0);
    return !generated && !(block >= 16 && block < 48) && block < 59;
}
bool MtkNoFsCarried(u32 block, u32 page) { return !(block == 0 && page == 0) && !(block == 4 && page == 7); }
// FDM 4.5 chained: partition 2 (4-7) reserves 8 blocks, partitions 3 (10-13) and 4 (16-17) are
// chained after their predecessors. Logical 0-9, the gap 8-9 before partition 3 too, are
// skip-mapped and written; the gap 14-15 between two chained partitions has no block and is left
// out, as are 18-47 before the file system.
bool Fdm45Carried(u32 block, u32 page) {
    const bool generated = (block == 0 && page == 0) || (block == 4 && page <= 2) || (block == 58 && page == 0);
    return !generated && block != 14 && block != 15 && !(block >= 18 && block < 48) && block < 59;
}

// Monahans front (6 blocks) and FlashFX 4.1 (written with on-die ECC) on 256 blocks, a reserve of
// six at the end. FlashFX gets 244 blocks and programs 241 of them, its map blocks last: the
// composite's blocks 245 and 246, the end of its program range.
constexpr GenericNandGeometry kMixDevice{8, 2048, 64, 8, 256, 6, 1, 0x2C, 0xDA};
bool MixCarried(u32 block, u32 page) {
    return !(block == 0 && page == 7) && !((block == 245 || block == 246) && page == 0);
}
bool FromBlock6(u32 block) { return block >= 6; }

// MTK WCT. FDM 4, format 3: image blocks 0-1 unused, code 2-15, the file system from logical 24
// on one region from block 48, its map table at image block 36 page 1 (L = 10, all region 0) and
// the pattern page in page 0 before it.
std::vector<std::pair<const char*, u32>> WctParams(std::initializer_list<std::array<u32, 4>> parts,
                                                   std::vector<std::pair<const char*, u32>> more) {
    std::vector<std::pair<const char*, u32>> out = std::move(more);
    out.emplace_back("Max Partitions", static_cast<u32>(parts.size()));
    u32 i = 0;
    for (const auto& p : parts) {
        u32 f = 0;
        for (const char* field : {"Start", "Size", "Attribute", "Max Blks"}) {
            out.emplace_back(ParamName("MTK Partition " + std::to_string(i) + " " + field), p[f++]);
        }
        ++i;
    }
    return out;
}
u64 PageAt(const GenericNandGeometry& g, u32 block, u32 page) {
    return (u64{block} * g.pages_per_block + page) * (g.main_bytes + g.spare_bytes);
}
void PutLe32At(std::vector<u8>& image, u64 at, u32 v) {
    for (u32 b = 0; b < 4; ++b) {
        image[at + b] = static_cast<u8>(v >> (8 * b));
    }
}
// An x16 image holds the x8 byte stream with the two bytes of every word exchanged.
void ToDeviceOrder(std::vector<u8>& image, const GenericNandGeometry& g) {
    if (g.width == 16) {
        for (u64 i = 0; i + 1 < image.size(); i += 2) {
            std::swap(image[i], image[i + 1]);
        }
    }
}
void WctFdm4Table(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u64 at = PageAt(g, 36, 1);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), 44, u8{0});
    PutLe32At(image, at, 10);
    ToDeviceOrder(image, g);
}
bool WctFdm4Carried(u32 block, u32 page) {
    const bool generated = (block == 2 && page == 0) || (block == 4 && page == 7) || (block == 8 && page == 0) ||
                           (block == 34 && page == 0);
    return !generated && ((block >= 2 && block < 16) || (block >= 24 && block < 35));
}
ContractRow WctFdm4Row(const char* name, const GenericNandGeometry& g,
                       std::vector<std::pair<const char*, u32>> more = {}, Streamed streamed = Streamed::Refuses) {
    more.insert(more.end(), {{"Feature set", 3},
                             {"FielSystem Start Block", 24},
                             {"FielSystem Start Physical Block", 48},
                             {"FileSystem Physical number of Blocks", 256},
                             {"Map Table Offset", static_cast<u32>(PageAt(g, 36, 1))}});
    return {.name = name,
            .id = 0xb2,
            .device = g,
            .params = WctParams({{2, 2, 0, 0}, {4, 4, 1, 0}, {8, 4, 1, 0}, {12, 4, 0, 0}}, std::move(more)),
            .edit_image = WctFdm4Table,
            .carried = WctFdm4Carried,
            .streamed = streamed};
}
// FDM 5, format 1: code on the image's block list (image block 100, entry i = block i), one
// file-system region at logical 16 (header, remap block 17, data 18-20 on blocks 40-42, reserve
// entries 43-45), the ex-header at byte 2000 of blocks 4 and 5.
void WctFdm5Image(std::vector<u8>& image, const GenericNandGeometry& g) {
    for (u32 i = 0; i < 64; ++i) {
        PutLe32At(image, PageAt(g, 100, 0) + 4 + 4 * i, i);
    }
    const u32 header[8] = {1, 2, 6, 3, 0, 3, 0, 32};
    const u32 table[6] = {40 << 8 | 0, 41 << 8 | 1, 42 << 8 | 0, 43 << 8 | 1, 44 << 8 | 0, 45 << 8 | 0};
    for (u32 i = 0; i < 8; ++i) {
        PutLe32At(image, PageAt(g, 16, 0) + 4 * i, header[i]);
    }
    for (u32 i = 0; i < 6; ++i) {
        PutLe32At(image, PageAt(g, 16, 0) + 48 + 4 * i, table[i]);
    }
    ToDeviceOrder(image, g);
}
const std::vector<std::pair<const char*, u32>> kWctFdm5Params = {{"FMD Version", 0x500},
                                                                 {"Feature set", 1},
                                                                 {"Ex-Header Block", 4 | 5 << 16},
                                                                 {"Ex-Header Addr", 2000},
                                                                 {"Map Table Offset", 100 * 8 * 2048}};
// The pages of that image found as they are: the code up to block `codeEnd` and the file system's
// data, less those the scheme generates; `rotated`: block 11 starts a partition with block-list
// pages.
bool WctFdm5Pages(u32 block, u32 page, u32 codeEnd, bool rotated) {
    const bool generated = (block == 2 && page == 0) || ((block == 4 || block == 5) && page <= 1) ||
                           (block == 7 && page <= 2) || (rotated && block == 11 && page == 0) ||
                           (block == 17 && page == 0);
    return !generated && ((block >= 2 && block < codeEnd) || (block >= 17 && block < 21));
}
bool WctFdm5Carried(u32 block, u32 page) { return WctFdm5Pages(block, page, 11, false); }
// V306 on the same image: a U-image (partition 3), a rotated partition 4 (with block-list pages), a
// B-image (partition 5).
bool WctV306Carried(u32 block, u32 page) { return WctFdm5Pages(block, page, 15, true); }

// The WCT rows on x8 pages of 4096 main bytes and x16 pages of 512 (both the small spare layout),
// and the IM file on x16 512-byte pages: the same layouts, the FDM 4 map table at image block 36
// page 1, the FDM 5 list at image block 100 and the ex-header at byte 400 of blocks 4 and 5.
constexpr GenericNandGeometry kMtkPage4096{8, 4096, 128, 8, 320, 8, 1, 0xEC, 0x76};
constexpr GenericNandGeometry kMtkSmallPageX16{16, 512, 16, 32, 64, 4, 1, 0xEC, 0x56};
constexpr GenericNandGeometry kWctSmallPageX16{16, 512, 16, 8, 320, 8, 1, 0xEC, 0x56};
std::vector<std::pair<const char*, u32>> Fdm5Params(const GenericNandGeometry& g,
                                                    std::vector<std::pair<const char*, u32>> more) {
    std::vector<std::pair<const char*, u32>> out = kWctFdm5Params;
    for (auto& [name, value] : out) {
        if (std::string(name) == "Ex-Header Addr") {
            value = 400;
        } else if (std::string(name) == "Map Table Offset") {
            value = 100 * g.pages_per_block * g.main_bytes;
        }
    }
    out.insert(out.end(), more.begin(), more.end());
    return out;
}
ContractRow WctV306Row(const char* name, const GenericNandGeometry& g, u32 markPosition, Streamed streamed) {
    return {
        .name = name,
        .id = 0xb9,
        .device = g,
        .params = WctParams(
            {{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 16, 0}, {11, 2, 64, 0}, {13, 2, 128, 0}, {16, 5, 4, 0}},
            Fdm5Params(g, {{"BB: mark position", markPosition}})),
        .edit_image = WctFdm5Image,
        .carried = WctV306Carried,
        .streamed = streamed};
}
// V310: the IM file of the family's tests. Every page goes to the chip sector-interleaved, so no
// image page is found as it is.
void V310Image(std::vector<u8>& image, const GenericNandGeometry& g) {
    ImFile im(image, {g.main_bytes, g.spare_bytes, g.pages_per_block, g.width});
    im.EraseMarkBytes();
    im.Write();
    ToDeviceOrder(image, g);
}

const ContractRow kRows[] = {
    {.name = "MTK_WCT_V310_0xe8",
     .id = 0xe8,
     .device = kMtkDevice,
     .edit_image = V310Image,
     .carried = NoneCarried,
     .streamed = Streamed::Refuses},
    // The re-mark page's BI stands on the engine's mark word of x16 512-byte pages.
    {.name = "MTK_WCT_V310_0xe8_x16_small_page",
     .id = 0xe8,
     .device = kMtkSmallPageX16,
     .params = {{"Check BB Marker In DataFile", 0}},
     .edit_image = V310Image,
     .carried = NoneCarried,
     .streamed = Streamed::Refuses},
    WctFdm4Row("MTK_WCT_0xb2_fdm4", kMtkDevice),
    {.name = "MTK_WCT_0xb2_fdm5_ex_header",
     .id = 0xb2,
     .device = kMtkDevice,
     .params = WctParams({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 0}, {16, 5, 4, 0}}, kWctFdm5Params),
     .edit_image = WctFdm5Image,
     .carried = WctFdm5Carried,
     .streamed = Streamed::Refuses},
    {.name = "MTK_WCT_V306_0xb9",
     .id = 0xb9,
     .device = kMtkDevice,
     .params = WctParams(
         {{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 16, 0}, {11, 2, 64, 0}, {13, 2, 128, 0}, {16, 5, 4, 0}},
         kWctFdm5Params),
     .edit_image = WctFdm5Image,
     .carried = WctV306Carried,
     .streamed = Streamed::Refuses},
    // Without a 2048-byte main area the pattern and mapping-table pages take the small spare
    // layout, whose first code lands on the mark word that the engine checks in the image; the
    // mark is read at spare bytes 4-5 (byte 4 on x8, word 2 on x16), which no generated page
    // writes.
    WctFdm4Row("MTK_WCT_0xb2_fdm4_4096_page", kMtkPage4096, {{"BB: mark position", 4}}),
    WctV306Row("MTK_WCT_V306_0xb9_4096_page", kMtkPage4096, 4, Streamed::Refuses),
    // Blocks of 4 KiB are not streamed.
    WctFdm4Row("MTK_WCT_0xb2_fdm4_x16_small_page", kWctSmallPageX16, {{"BB: mark position", 2}}, Streamed::Same),
    WctV306Row("MTK_WCT_V306_0xb9_x16_small_page", kWctSmallPageX16, 2, Streamed::Same),
    {.name = "Monahans_FX41_MIX_0xec",
     .id = 0xec,
     .device = kMixDevice,
     .params = {{"MON: Number of Reserved blocks", 6}},
     .image_blocks = 247,
     // The file-system area starts at block 6 and, like any device, must begin with a good block:
     // the second job's bad blocks keep off it.
     .moved_bad = {{{4}, {7, 129}, {2, 10, 254}, {}}},
     .carried = MixCarried,
     .on_die_ecc = FromBlock6,
     .streamed = Streamed::Same},
    {.name = "MTK_0x63",
     .id = 0x63,
     .device = kMtkDevice,
     .params = MtkParams({{0, 4, 1, 0, 0}, {4, 4, 1, 1, 0}, {8, 8, 1, 1, 0}, {48, 256, 0, 10, 0}}, false),
     .edit_image = MtkPlacement,
     .carried = MtkCarried,
     .streamed = Streamed::Refuses},
    {.name = "MTK_0x63_no_file_system",
     .id = 0x63,
     .params = MtkParams({{0, 4, 1, 0, 0}, {4, 4, 1, 1, 0}, {0xFFFFFFFFU, 0, 0, 0, 0}}, false),
     .carried = MtkNoFsCarried,
     .streamed = Streamed::Refuses},
    {.name = "MTK_FDM45_0x9d_chained_ecc2",
     .id = 0x9d,
     .device = kMtkDevice,
     .params = MtkParams({{0, 4, 1, 0, 0}, {4, 4, 1, 1, 8}, {10, 4, 1, 2, 6}, {16, 2, 1, 0, 0}, {48, 256, 0, 0, 10}},
                         true, {{"Version", 2}, {"Feature set", 0}}),
     .edit_image = MtkPlacement,
     .carried = Fdm45Carried,
     .streamed = Streamed::Refuses},
    {.name = "MTK_FDM45_0x9d_x16",
     .id = 0x9d,
     .device = kSmallX16,
     .params = MtkParams({{0, 4, 1, 0, 0}, {4, 4, 1, 1, 0}, {0xFFFFFFFFU, 0, 0, 0, 0}}, true,
                         {{"Version", 1}, {"Feature set", 1}}),
     .carried = MtkNoFsCarried,
     .streamed = Streamed::Refuses},
    IceraRow("ICERA_0x98", 0x98),
    IceraRow("ICERA_0x98_x16_table_detection", 0x98, kSmallX16, {{"bad block detection", 2}}),
    IceraRow("ICERA_4bitECC_0xf0", 0xf0),
    {.name = "Monahans_0x6c", .id = 0x6c, .params = kMonParams, .carried = MonCarried, .streamed = Streamed::Refuses},
    MonRow("Monahans_0x6c_x16_code", 0x6c, kSmallX16),
    MonRow("Monahans_AtmelECC_0xc9", 0xc9),
    MonRow("Monahans_InternalECC_0xe6", 0xe6, kSmallX8, AllOnDie, Streamed::Same),
    MonRow("Monahans_InternalECC_V2_0xe9", 0xe9, kSmallX8, OnDieFromBlock1, Streamed::Same),
    MonRow("Monahans_with_BCH_ECC_0xf8", 0xf8),
    MonRow("Monahans_with_BCH_ECC_0xf8_x16", 0xf8, kSmallX16),
    EfsRow("QualcommEFS_0x09", 0x09),
    EfsRow("QualcommEFS_0x09_x16", 0x09, kSmallX16),
    EfsRow("Qualcomm6280EFS_0x38", 0x38),
    EfsRow("QualcommSkipEFS_0x2b", 0x2b),
};

CONTRACT_ROWS(BootFormat, kRows);

}  // namespace
}  // namespace test
