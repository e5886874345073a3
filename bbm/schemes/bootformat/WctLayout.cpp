#include "bbm/schemes/bootformat/WctLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/bootformat/MtkCodes.h"
#include "framework/Report.h"

namespace {

constexpr u32 kUnused = 0xFFFFFFFFU;
constexpr u32 kRegionHeaderBytes = 48;
constexpr u32 kExHeaderBytes = 128;
constexpr u32 kListEntries = 10;
constexpr u32 kSpaceSumWords = 67;
constexpr u32 kMaxRegions = 256;  // the records keep an 8-bit region index
constexpr u32 kFreeBeforePartition3 = 5;
constexpr char kFotaText[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
constexpr u32 kFotaTextBytes = 31;

enum Attr : u32 {
    kAttrList = 1U << 0,
    kAttrResb = 1U << 1,
    kAttrFs = 1U << 2,
    kAttrStartInList = 1U << 3,
    kAttrUImage = 1U << 4,
    kAttrListFromPage1 = 1U << 5,
    kAttrRotate = 1U << 6,
    kAttrBImage = 1U << 7,
};

}  // namespace

WctLayout::WctLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
    : MtkBlockMap(p, markOffset, variant.source), m_variant(variant) {
    m_trace_unused = !variant.v306;
    m_trace_details = !variant.v306;
}

WctLayout::~WctLayout() = default;

u32 WctLayout::ImageU32(u64 offset) {
    u8 bytes[4] = {};
    u8* p = bytes;
    m_api_p->ImageBufGet(static_cast<u32>(offset), &p, 4);
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(bytes, 4, 2);
    }
    return layout::GetLe32(bytes);
}

void WctLayout::ReadImage(u32 offset, u8* dst, u32 length) {
    u8* p = dst;
    if (m_api_p->ImageBufGet(offset, &p, length) < length) {
        RaiseFmt(m_api_p, EXC_CONFIG, LM_LINE, m_variant.source, "Map table beyond the image");
    }
}

bool WctLayout::UImage() const {
    const u32 M = m_num_code_partitions;
    return !m_variant.v306 && Format() == 1 && M > 0 && (m_part_attr[M - 1] & kAttrUImage) != 0;
}

bool WctLayout::BImage() const {
    const u32 M = m_num_code_partitions;
    return m_variant.v306 && Format() == 1 && M > 0 && (m_part_attr[M - 1] & kAttrBImage) != 0;
}

u32 WctLayout::Limit() const { return UImage() || BImage() ? m_num_code_partitions - 1 : m_num_code_partitions; }

bool WctLayout::ValidU() const {
    return m_variant.v306 && m_u_image_index > 0 && static_cast<u32>(m_u_image_index) < Limit();
}

void WctLayout::CheckImages() {
    const u32 M = m_num_code_partitions;
    m_u_image_index = -1;
    for (u32 i = 0; i + 1 < M; ++i) {
        if (!m_variant.v306) {
            if ((m_part_attr[i] & kAttrUImage) != 0) {
                RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "U-Image is not the last code image");
            }
            continue;
        }
        if ((m_part_attr[i] & kAttrBImage) != 0) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "B-Image is not the last code image");
        }
        if ((m_part_attr[i] & kAttrUImage) != 0) {
            if ((m_part_attr[M - 1] & kAttrBImage) == 0) {
                RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "U-Image is not the last code image");
            }
            m_u_image_index = static_cast<s32>(i);
        }
    }
}

void WctLayout::ReadParameters() {
    m_api_p->SFValueGet("FMD Version", &m_fmd_version);
    m_api_p->SFValueGet("ECC Version", &m_ecc_version);
    m_api_p->SFValueGet("Feature set", &m_Feature);
    m_api_p->SFValueGet("Map Table Offset", &m_map_table_offset);
    MTK_TRACE("m_Feature = 0x%4X\n", static_cast<unsigned>(m_Feature));
    MTK_TRACE("FMD Version = 0x%4X\n", static_cast<unsigned>(m_fmd_version));
    const u32 page_bytes = m_page_sz_bytes;
    if (Format() == 1) {
        u32 blocks = 0;
        m_api_p->SFValueGet("Ex-Header Block", &blocks);
        m_ex_header0 = blocks & 0xFFFFU;
        m_ex_header1 = blocks >> 16;
        m_api_p->SFValueGet("Ex-Header Addr", &m_ex_addr);
        return;
    }
    m_api_p->SFValueGet("FielSystem Start Block", &m_FS_Start_L);
    m_fs_present = m_FS_Start_L != kUnused ? 1 : 0;
    if (m_fs_present == 0) {
        return;
    }
    // The FDM 4 map table follows a whole page, the pattern pages' content.
    if (!Fdm5() && m_map_table_offset < page_bytes) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Map Table Offset is inside the first page");
    }
    u8 bytes[4] = {};
    ReadImage(m_map_table_offset, bytes, 4);
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(bytes, 4, 2);
    }
    m_logical_blk_num = layout::GetLe32(bytes);
    m_api_p->SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
    m_api_p->SFValueGet("FileSystem Physical number of Blocks", &m_fs_phys_blks);
    if (!Fdm5()) {
        m_region_num = m_fs_phys_blks >> 8;
    }
}

void WctLayout::ReadPartitions() {
    m_max_partitions = 0;
    m_api_p->SFValueGet("Max Partitions", &m_max_partitions);
    if (m_max_partitions == 0) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Image Error: Number of Partitions set to 0.");
    }
    if (m_max_partitions > kPartitions) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Image Error: Number of Partitions over 16.");
    }
    m_num_code_partitions = m_max_partitions;
    bool fs_found = false;
    for (u32 i = 0; i < m_max_partitions; ++i) {
        u32* targets[] = {&m_part_start[i], &m_part_size[i], &m_part_attr[i], &m_dwPartitionMaxblocks[i]};
        const char* fields[] = {"Start", "Size", "Attribute", "Max Blks"};
        for (u32 f = 0; f < 4; ++f) {
            char name[48];
            std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(i), fields[f]);
            *targets[f] = 0;
            m_api_p->SFValueGet(name, targets[f]);
        }
        if (m_part_start[i] > m_dev_blocks && m_part_start[i] != kUnused) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition Address exceeds device size.");
        }
        if (Format() == 1 && !fs_found && (m_part_attr[i] & kAttrFs) != 0) {
            fs_found = true;
            m_num_code_partitions = i;
        }
    }
    m_num_fs_partitions = m_max_partitions - m_num_code_partitions;
    if (Format() == 1) {
        m_fs_present = fs_found ? 1 : 0;
        // Without a file-system partition the code runs to the device's end; the FDM 4 rules have
        // no file-system start for this format (V306 keeps the device's end).
        m_FS_Start_L =
            fs_found && Fdm5() ? m_part_start[m_num_code_partitions] : (fs_found && !m_variant.v306 ? 0 : m_dev_blocks);
    }
    MTK_TRACE("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n",
              static_cast<int>(m_max_partitions), static_cast<int>(m_num_code_partitions),
              static_cast<int>(m_num_fs_partitions));
    MTK_TRACE("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", static_cast<int>(m_FS_Start_L),
              static_cast<int>(m_logical_blk_num), static_cast<int>(m_FS_Start_P));
}

void WctLayout::CheckLayout() {
    const u32 Pg = NumBlocksProgGet();
    const u32 M = m_num_code_partitions;
    auto refuse = [this](const char* text) { RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "%s", text); };
    if (M == 0) {
        refuse("No code partition before the file system.");
    }
    if (m_fs_present != 0 && m_FS_Start_L == 0) {
        refuse("File system start block 0 is not supported.");
    }
    if (!Fdm5() && Format() == 0) {
        refuse("Format 0 maps nothing under FDM 4.");
    }
    // The file system starts at its first partition: only from there on do remap blocks get their
    // mapping tables, and the gap after the last code partition runs up to it. A later partition
    // below it would lose its remap and data blocks without a word.
    for (u32 a = 1; Format() == 1 && Fdm5() && m_fs_present != 0 && a < m_num_fs_partitions; ++a) {
        if (m_part_start[M + a] < m_FS_Start_L) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                     "File system partition %d starts before the file system.", static_cast<int>(M + a));
        }
    }
    for (u32 k = 0; k < M; ++k) {
        if (m_part_start[k] >= m_dev_blocks) {
            // Never programmed, read as unmapped; but FDM 5 maps the code partitions after the
            // first at their starts.
            if (Fdm5() && k >= 1) {
                refuse("Partition layout exceeds device size.");
            }
            continue;
        }
        if (m_part_start[k] >= Pg) {
            refuse("Partition start beyond the program range.");
        }
        if (u64{m_part_start[k]} + m_part_size[k] > m_dev_blocks) {
            refuse("Partition layout exceeds device size.");
        }
    }
    if (HeadBlocks() >= FsStart() && HeadBlocks() < m_dev_blocks) {
        refuse("Partition layout exceeds device size.");
    }
    if (m_fs_present != 0 && !Fdm5() && Format() != 1) {
        const u64 F = m_FS_Start_L;
        if (m_logical_blk_num > u64{kRegionCapacity} * m_region_num) {
            refuse("File system blocks exceed its regions.");
        }
        if (F + m_logical_blk_num + m_region_num > m_dev_blocks ||
            u64{m_FS_Start_P} + u64{kRegionBlocks} * m_region_num > m_dev_blocks) {
            refuse("Partition layout exceeds device size.");
        }
        if (m_region_num != 0 && F + m_logical_blk_num + m_region_num > Pg) {
            refuse("Partition start beyond the program range.");
        }
    }
}

void WctLayout::ReadRegions() {
    // Format 1: the file-system partitions; else the one area F .. F+L-1.
    const u32 areas = Format() == 1 ? m_num_fs_partitions : 1;
    u32 count = 0;
    u32 entries = 0;
    const u32 programmed = NumBlocksProgGet();
    auto refuse = [this]() {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Malformed file system region header");
    };
    for (int pass = 0; pass < 2; ++pass) {
        count = 0;
        entries = 0;
        for (u32 a = 0; a < areas; ++a) {
            const u32 first = Format() == 1 ? m_part_start[m_num_code_partitions + a] : m_FS_Start_L;
            const u32 size = Format() == 1 ? m_part_size[m_num_code_partitions + a] : m_logical_blk_num;
            if (first >= m_dev_blocks || u64{first} + size > m_dev_blocks) {
                refuse();
            }
            for (u64 s = first; s < u64{first} + size;) {
                const u64 at = s * m_pages_per_blk * m_page_sz_bytes;
                u32 w[8];
                for (u32 i = 0; i < 8; ++i) {
                    w[i] = ImageU32(at + 4 * i);
                }
                const u64 step = u64{w[0]} + w[3] + 1;
                const u64 table_end = kRegionHeaderBytes + 4 * u64{w[2]};
                const bool sound = s + step <= u64{first} + size && w[1] != 0 && w[2] >= w[3] && w[5] <= w[2] &&
                                   table_end <= MainBytes() && w[7] >= 16 && w[7] % 2 == 0 &&
                                   2 * u64{w[3]} <= w[7] - 16 && w[7] <= u64{m_pages_per_blk} * MainBytes() &&
                                   count < kMaxRegions;
                if (!sound) {
                    refuse();
                }
                // The remap and data blocks are selected: past the program range they would
                // never be written.
                if (s + step > programmed) {
                    RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                             "Partition layout exceeds device size.");
                }
                if (pass == 1) {
                    Region& r = m_regions[count];
                    r = {static_cast<u32>(s), w[0], w[1], w[2], w[3], w[5], w[7], entries, a == 0};
                    for (u32 e = 0; e < w[2]; ++e) {
                        const u32 v = ImageU32(at + kRegionHeaderBytes + 4 * e);
                        if ((v >> 8) >= m_dev_blocks || (v & 0xFFU) >= w[1] || (v & 0xFFU) >= 8) {
                            refuse();
                        }
                        m_tables[entries + e] = v;
                    }
                }
                entries += w[2];
                ++count;
                s += step;
            }
        }
        if (pass == 0) {
            m_regions.Allocate(m_api_p, LM_HERE_AS(m_variant.source), count > 0 ? count : 1);
            m_tables.Allocate(m_api_p, LM_HERE_AS(m_variant.source), entries > 0 ? entries : 1);
        }
    }
    m_region_num = count;
}

void WctLayout::CheckCodeOutsideFileSystem() {
    if (m_fs_present == 0 || (!Fdm5() && Format() == 1)) {
        return;
    }
    // [first, end) against every stretch of the file system's blocks.
    const auto in_file_system = [&](u64 first, u64 end) {
        if (!Fdm5()) {
            return first < u64{m_FS_Start_L} + m_logical_blk_num + m_region_num && m_FS_Start_L < end;
        }
        for (u32 r = 0; r < m_region_num; ++r) {
            const Region& g = m_regions[r];
            if (first < u64{g.start} + g.header_blocks + 1 + g.data_blocks && g.start < end) {
                return true;
            }
        }
        return false;
    };
    for (u32 k = 0; k < m_num_code_partitions; ++k) {
        // Its blocks would be mapped twice, and its block lists would name blocks the file system
        // takes.
        if (m_part_start[k] < m_dev_blocks && m_part_size[k] != 0 &&
            in_file_system(m_part_start[k], u64{m_part_start[k]} + m_part_size[k])) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Code partition %d runs into the file system.",
                     static_cast<int>(k));
        }
    }
}

void WctLayout::SelectBlocks() {
    const u32 F = FsStart();
    const u32 M = m_num_code_partitions;
    // Every rule that takes blocks out leaves the blocks of code partitions in, whatever order the
    // partitions come in.
    const auto deselect = [&](u64 from, u64 to) { (void)DeselectGap(from, to, m_part_start, m_part_size, M); };
    // Not past F: with partition 0 unused (Start 0xFFFFFFFF) the head is every block below F but
    // those of code partitions, not the whole device.
    deselect(0, HeadBlocks() < F ? HeadBlocks() : F);
    m_api_p->SectorSelectCommit();
    if (m_fs_present != 0 && Fdm5()) {
        // Header blocks and the blocks no region uses stay out, remap blocks go in, and data
        // blocks keep the user's selection.
        const auto is_data = [&](u32 b) {
            for (u32 r = 0; r < m_region_num; ++r) {
                const Region& g = m_regions[r];
                const u64 first = u64{g.start} + g.header_blocks + 1;
                if (b >= first && b < first + g.data_blocks) {
                    return true;
                }
            }
            return false;
        };
        for (u32 b = F; b < m_dev_blocks; ++b) {
            if (!is_data(b)) {
                deselect(b, u64{b} + 1);
            }
        }
        for (u32 r = 0; r < m_region_num; ++r) {
            const Region& g = m_regions[r];
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, g.start + g.header_blocks, true);
        }
        m_api_p->SectorSelectCommit();
    } else if (m_fs_present != 0 && Format() != 1) {
        const u32 patterns = F + m_logical_blk_num;
        for (u32 r = 0; r < m_region_num; ++r) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, patterns + r, true);
        }
        deselect(patterns + m_region_num, m_dev_blocks);
        m_api_p->SectorSelectCommit();
    }
    for (u32 i = 0; i < M; ++i) {
        if (m_part_start[i] >= m_dev_blocks) {
            continue;
        }
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, m_part_start[i], true);
        // The gap up to the next partition's start, but not into the file system: an unused next
        // partition (Start 0xFFFFFFFF) ends the gap at F.
        const u32 next = i + 1 < M && m_part_start[i + 1] < F ? m_part_start[i + 1] : F;
        deselect(u64{m_part_start[i]} + m_part_size[i], next);
        m_api_p->SectorSelectCommit();
    }
}

void WctLayout::Initialize() {
    MTK_TRACE("BBMgr_MTK_WCT: Initialize\n");
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < (m_mainarea_sz_bytes == 2048 ? 64U : 16U)) {
        RaiseFmt(m_api_p, EXC_CONFIG, LM_LINE, m_variant.source, "Page layout not supported by this BBM");
    }
    m_fs_present = 0;
    m_FS_Start_L = 0;
    m_logical_blk_num = 0;
    m_region_num = 0;
    ReadParameters();
    ReadPartitions();
    if (m_fs_present == 0) {
        m_FS_Start_L = m_dev_blocks;
    }
    CheckLayout();
    if (m_block_map_p.empty()) {
        m_block_map_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
        m_dwReMapIndex.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
        m_page_buf_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
    }
    m_block_map_p.Fill(0xFF);
    m_dwReMapIndex.Fill(0xFF);
    if (m_fs_present != 0 && Fdm5()) {
        ReadRegions();
    }
    CheckCodeOutsideFileSystem();
    if (m_fs_present != 0 && !Fdm5() && Format() != 1) {
        m_pattern_data.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
        ReadImage(m_map_table_offset - m_page_sz_bytes, m_pattern_data.get(), m_page_sz_bytes);
        m_BadBlksInRegion.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_region_num > 0 ? m_region_num : 1);
        m_BadBlksInRegion.Fill(0);
        m_avail.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_region_num > 0 ? m_region_num : 1);
    }
    if (m_fs_present != 0 && Fdm5()) {
        m_fs_remap_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_blk_bad_max > 0 ? m_blk_bad_max : 1);
    }
    if (Format() == 1) {
        m_ex_header_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), kExHeaderBytes);
        m_ex_header_p.Fill(0xFF);
    }
    SelectBlocks();
    if (Format() == 1) {
        CheckImages();
    }
}

u32 WctLayout::ListValue(u32 d, u32 blk) const {
    if (blk >= m_dev_blocks) {
        return layout::kNoBlock;
    }
    return Fdm5() ? m_dwReMapIndex[d][blk] : m_block_map_p[d][blk];
}

void WctLayout::EmptyMap(u32 d) {
    MtkBlockMap::EmptyMap(d);
    std::memset(m_dwReMapIndex[d], 0xFF, sizeof(u32) * m_dev_blocks);
}

u32 WctLayout::CodeLimit() const { return Fdm5() ? m_dev_blocks : m_FS_Start_P; }

void WctLayout::Fdm4MapCode(u32 d) {
    const u32 F = FsStart();
    const u32 M = m_num_code_partitions;
    const u32 H = HeadBlocks();
    if (Format() == 3) {
        SkipFill(d, H, F - H, 0);
        return;
    }
    // Formats 2 and 1: from the first partition (index 2 on, or 4 on in format 1) that reserves a
    // length, each partition follows its predecessor.
    u32 j = M;
    for (u32 i = Format() == 1 ? 4 : 2; i < M; ++i) {
        if (m_dwPartitionMaxblocks[i] != 0) {
            j = i;
            break;
        }
    }
    const u32 v = j == M ? F : m_part_start[j];
    if (Format() == 1 && 3 < M) {
        // From partition 3's start on, the skip rule counts five good blocks further.
        const u32 s3 = m_part_start[3] < H ? H : (m_part_start[3] > v ? v : m_part_start[3]);
        SkipFill(d, H, s3 - H, 0);
        if (v > s3) {
            SkipFill(d, s3, v - s3, layout::NthGoodUp(*this, d, 0, s3 - H + kFreeBeforePartition3));
        }
    } else {
        SkipFill(d, H, v - H, 0);
    }
    for (u32 q = j; q < M; ++q) {
        const u32 prev = q - 1;
        if (MapAt(d, m_part_start[prev]) == layout::kNoBlock) {
            break;
        }
        const u32 o = m_dwPartitionMaxblocks[prev] != 0 ? MapAt(d, m_part_start[prev]) + m_dwPartitionMaxblocks[prev]
                                                        : MapAt(d, m_part_start[prev] + m_part_size[prev] - 1) + 1;
        SkipFill(d, m_part_start[q], m_part_size[q], o);
    }
}

bool WctLayout::Fdm4Map(u32 d, bool& stop) {
    const u32 F = FsStart();
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    Fdm4MapCode(d);
    if (m_fs_present == 0) {
        const u32 fault = CheckMap(d, m_fs_present != 0 ? FsStart() : 0, CodeLimit());
        return fault == layout::kNoMapFault || FailMap(d, stop, fault);
    }
    // The last code block: that of logical F - 1, or the highest mapped one below F.
    u32 last = MapAt(d, F - 1);
    for (u32 l = F; last == layout::kNoBlock && l-- > 0;) {
        last = MapAt(d, l);
    }
    if (last != layout::kNoBlock && m_FS_Start_P <= last) {
        if (!FailSocket(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P), socket,
                        static_cast<int>(last))) {
            stop = true;
        }
        return FailMap(d, stop, layout::kNoMapFault);
    }
    const u32 L = m_logical_blk_num;
    layout::OwnedArray<u32> values;
    values.Allocate(m_api_p, LM_HERE_AS(m_variant.source), L + 1);
    for (u32 k = 0; k < L; ++k) {
        values[k] = ImageU32(u64{m_map_table_offset} + 4 + 4 * u64{k});
    }
    u32 fault = PlaceFileSystem(d, m_FS_Start_P, m_region_num, F, L, values.get(), m_BadBlksInRegion[d], m_avail.get());
    if (fault == layout::kNoMapFault) {
        fault = CheckMap(d, m_fs_present != 0 ? FsStart() : 0, CodeLimit());
    }
    return fault == layout::kNoMapFault || FailMap(d, stop, fault);
}

void WctLayout::ReadBlockList() {
    // No list is longer than two entries a device block.
    m_list_entries = 2 * m_dev_blocks;
    m_list.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_list_entries);
    const u32 main = MainBytes();
    for (u32 i = 0; i < m_list_entries; ++i) {
        u64 off = u64{m_map_table_offset} + 4 + 4 * u64{i};
        off += (off / main) * m_spare_sz_bytes;
        m_list[i] = ImageU32(off);
    }
}

bool WctLayout::Fdm5Map(u32 d, bool& stop) {
    const u32 M = m_num_code_partitions;
    const u32 H = HeadBlocks();
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    auto exhausted = [&]() {
        if (!FailSocket(d, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", socket)) {
            stop = true;
        }
        return FailMap(d, stop, layout::kNoMapFault);
    };
    SkipFill(d, H, m_part_size[0], 0);
    const u32 last0 = MapAt(d, H + m_part_size[0] - 1);
    u32 idx = layout::kNoBlock;
    for (u32 i = 0; i < m_list_entries && last0 != layout::kNoBlock; ++i) {
        if (m_list[i] == last0) {
            idx = i + 1;
            break;
        }
    }
    if (idx == layout::kNoBlock) {
        return exhausted();
    }
    for (u32 q = 1; q < M; ++q) {
        const u32 prev = q - 1;
        if (q >= 2 && m_dwPartitionMaxblocks[prev] != 0) {
            idx = ListValue(d, m_part_start[prev]) + m_dwPartitionMaxblocks[prev];
        }
        if (m_part_start[3] == m_part_start[prev] + m_part_size[prev]) {
            idx += 5;
        }
        for (u32 k = 0; k < m_part_size[q]; ++k) {
            while (idx < m_list_entries && IsListedBad(d, m_list[idx])) {
                ++idx;
            }
            if (idx >= m_list_entries) {
                return exhausted();
            }
            const u32 b = m_part_start[q] + k;
            m_block_map_p[d][b] = m_list[idx];
            m_dwReMapIndex[d][b] = idx;
            ++idx;
        }
        if (m_variant.v306 && (m_part_attr[q] & kAttrRotate) != 0) {
            Rotate(d, q);
        }
    }
    if (m_fs_present != 0 && !Fdm5FileSystem(d, stop)) {
        return false;
    }
    const u32 fault = CheckMap(d, m_fs_present != 0 ? FsStart() : 0, CodeLimit());
    return fault == layout::kNoMapFault || FailMap(d, stop, fault);
}

void WctLayout::Rotate(u32 d, u32 q) {
    const u32 first = m_part_start[q];
    const u32 size = m_part_size[q];
    if (size < 2) {
        return;
    }
    for (u32* a : {m_block_map_p[d], m_dwReMapIndex[d]}) {
        const u32 head = a[first];
        for (u32 b = first; b + 1 < first + size; ++b) {
            a[b] = a[b + 1];
        }
        a[first + size - 1] = head;
    }
}

void WctLayout::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32& n : m_records) {
        n = 0;
    }
}

bool WctLayout::Fdm5FileSystem(u32 d, bool& stop) {
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    auto exhausted = [&]() {
        if (!FailSocket(d, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", socket)) {
            stop = true;
        }
        return FailMap(d, stop, layout::kNoMapFault);
    };
    m_records[d] = 0;
    u32* map = m_block_map_p[d];
    for (u32 r = 0; r < m_region_num; ++r) {
        const Region& g = m_regions[r];
        const u32* table = &m_tables[g.table_at];
        u32 reserve[256];
        for (u32 k = 0; k < g.groups && k < 256; ++k) {
            reserve[k] = g.reserve_first;
        }
        for (u32 u = 0; u < g.data_blocks; ++u) {
            u32 phys = table[u] >> 8;
            const u32 group = table[u] & 0xFFU;
            while (IsListedBad(d, phys)) {
                u32& at = reserve[group];
                while (at < g.entries && (table[at] & 0xFFU) != group) {
                    ++at;
                }
                if (at >= g.entries || m_records[d] >= m_blk_bad_max) {
                    return exhausted();
                }
                phys = table[at] >> 8;
                m_fs_remap_p[d][m_records[d]++] = {r, u, group, at / g.groups};
                ++at;
            }
            map[g.start + g.header_blocks + 1 + u] = phys;
            if (u == 0 && g.first_area && phys < m_FS_Start_P) {
                if (!FailSocket(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P),
                                socket, static_cast<int>(phys))) {
                    stop = true;
                }
                return FailMap(d, stop, layout::kNoMapFault);
            }
        }
        u32 remap = layout::kNoBlock;
        for (u32 e = g.entries; e > 0 && --e > reserve[0];) {
            if ((table[e] & 0xFFU) == 0 && !IsListedBad(d, table[e] >> 8)) {
                remap = table[e] >> 8;
                break;
            }
        }
        if (remap == layout::kNoBlock) {
            return exhausted();
        }
        map[g.start + g.header_blocks] = remap;
    }
    return true;
}

int WctLayout::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    u8 failed = 0;
    if (m_fs_present != 0 && Format() != 1) {
        failed = CheckFileSystemArea(m_FS_Start_P, m_fs_phys_blks + 1, m_region_num, m_logical_blk_num, result);
    }
    if (result != 0) {
        return result;
    }
    m_block_map_p.Fill(0xFF);
    m_dwReMapIndex.Fill(0xFF);
    if (!Fdm5() && Format() == 1 && m_fs_present != 0) {
        // FDM 4 places no file-system partition of the ex-header format: the whole job stops,
        // whatever the host says.
        FailSocket(0, "Format 3 does not use FMD4x \n");
        return 1;
    }
    if (Fdm5()) {
        ReadBlockList();
    }
    bool stop = false;
    bool all = true;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((failed & (1U << d)) != 0) {
            continue;
        }
        all = (Fdm5() ? Fdm5Map(d, stop) : Fdm4Map(d, stop)) && all;
    }
    if (stop) {
        return 1;
    }
    if (Format() == 1) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            MakeExHeaderPage(d);
        }
    }
    (void)all;
    return 0;
}

void WctLayout::GetExtBlkData(u8* out128, u32 exBlock) {
    const u32 main = MainBytes();
    const u32 h = m_ex_addr / main;
    const u32 o = m_ex_addr % main;
    const u64 block = u64{exBlock} * m_pages_per_blk * m_page_sz_bytes;
    layout::OwnedArray<u8> page;
    page.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
    u32 done = 0;
    for (u32 pg = h; done < kExHeaderBytes; ++pg) {
        u8* p = page.get();
        page.Fill(0xFF);
        m_api_p->ImageBufGet(static_cast<u32>(block + u64{pg} * m_page_sz_bytes), &p, m_page_sz_bytes);
        if (m_dev_word_size == 2) {
            layout::ReverseGroups(page.get(), m_page_sz_bytes, 2);
        }
        const u32 from = pg == h ? o : 0;
        const u32 n = main - from < kExHeaderBytes - done ? main - from : kExHeaderBytes - done;
        std::memcpy(out128 + done, page.get() + from, n);
        done += n;
    }
}

void WctLayout::MakeExHeaderPage(u32 d) {
    GetExtBlkData(m_ex_header_p[d], m_ex_header0);
    ExHeaderFields(d, m_ex_header_p[d]);
}

void WctLayout::ExHeaderFields(u32 d, u8* ex) const {
    const u32 last1 = m_part_start[1] + m_part_size[1] - 1;
    const u32 b0 = m_ex_header0 != 0 ? m_part_start[1] : 0;
    for (u32 k = 0; k < 10 && b0 + k <= last1; ++k) {
        layout::PutLe32(ex + 32 + 8 * k, ListValue(d, b0 + k));
    }
    layout::PutLe32(ex + 108, ListValue(d, last1));
}

void WctLayout::BootTableWithExHeader(u32 d, u8* page) const {
    const u32 H = HeadBlocks();
    u32 mix = 0;
    if (Format() == 1) {
        for (u32 w = 0; w < kExHeaderBytes / 4; ++w) {
            mix ^= layout::GetLe32(m_ex_header_p[d] + 4 * w);
        }
    }
    BootTable(d, page, H, m_part_start[1]);
    for (u32 g = 0; g < 8 && Format() == 1; ++g) {
        layout::PutLe32(page + 64 * g + 24, layout::GetLe32(page + 64 * g + 24) ^ mix);
    }
}

void WctLayout::MakeSpacePage(u32 d, u8* page) const {
    const u32 M = m_num_code_partitions;
    const u32 first = Format() == 1 ? 3 : 2;
    const u32 limit = Limit();
    const u32 u = ValidU() ? static_cast<u32>(m_u_image_index) : kUnused;
    const u32 count = Format() == 1 ? limit - 3 - (u != kUnused ? 1 : 0) : M - 2;
    layout::PutLe32(page + 4, count);
    for (u32 k = 0; k < 14; ++k) {
        const u32 j = first + k;
        u8* at = page + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
        std::memset(at, 0, 12);
        if (j < limit && j != u) {
            const u32 a = ListValue(d, m_part_start[j]);
            const u32 b = ListValue(d, m_part_start[j] + m_part_size[j] - 1);
            layout::PutLe32(at, a);
            layout::PutLe32(at + 4, b);
            layout::PutLe32(at + 8, m_dwPartitionMaxblocks[j] != 0 ? a + m_dwPartitionMaxblocks[j] - 1 : b);
        }
    }
    // The slot before the eleventh entry: the U-image's first and last blocks, then (V306) the
    // B-image's.
    std::memset(page + 128, 0xFF, 16);
    auto slot = [&](u8* at, u32 j) {
        layout::PutLe32(at, ListValue(d, m_part_start[j]));
        layout::PutLe32(at + 4, ListValue(d, m_part_start[j] + m_part_size[j] - 1));
    };
    if (!m_variant.v306 && M > 0 && (m_part_attr[M - 1] & kAttrUImage) != 0) {
        slot(page + 128, M - 1);
    }
    if (u != kUnused) {
        slot(page + 128, u);
    }
    if (m_variant.v306 && M > 0 && (m_part_attr[M - 1] & kAttrBImage) != 0) {
        slot(page + 136, M - 1);
    }
    std::memset(page + 192, 0, 76);
    layout::PutLe32(page + 268, mtk::Sum32Le(page, kSpaceSumWords));
}

void WctLayout::MakeListPage(u32 d, u8* page) const {
    const u32 M = m_num_code_partitions;
    const u32 first = Format() == 3 ? 1 : 2;
    const u32 limit = Limit();
    const u32 u = ValidU() ? static_cast<u32>(m_u_image_index) : kUnused;
    const u32 count = Format() == 3 ? M - 1 : (Format() == 1 ? limit - 2 - (u != kUnused ? 1 : 0) : M - 2);
    for (u32 k = 0; k < kListEntries; ++k) {
        const u32 j = first + k;
        if (j == u) {
            continue;  // the U-image's entry keeps the image's bytes
        }
        const bool valued = j < limit && !(Format() == 1 && k == 0);
        layout::PutLe32(page + 8 + 16 * k, valued ? ListValue(d, m_part_start[j]) : 0);
        const u32 attr = j < kPartitions ? m_part_attr[j] : 0;
        if ((attr & kAttrList) != 0) {
            layout::PutText(page + 12 + 16 * k, "ENFB", 4);
        } else if ((attr & kAttrResb) != 0) {
            layout::PutText(page + 12 + 16 * k, "RESB", 4);
        }
        if (j < limit && (attr & kAttrStartInList) != 0) {
            layout::PutLe32(page + 8, ListValue(d, m_part_start[j]));
        }
    }
    layout::PutLe32(page + 16 * kListEntries, count);
}

void WctLayout::ExHeaderPart(const u8* ex, u8* page, u32 pageInBlock) const {
    const u32 main = MainBytes();
    const u32 h = m_ex_addr / main;
    const u32 o = m_ex_addr % main;
    if (pageInBlock == h) {
        const u32 n = main - o < kExHeaderBytes ? main - o : kExHeaderBytes;
        std::memcpy(page + o, ex, n);
    } else if (main - o < kExHeaderBytes) {
        std::memcpy(page, ex + (main - o), kExHeaderBytes - (main - o));
    }
}

void WctLayout::MakeMappingTablePage(u32 d, u8* page, u32 pageInBlock, u32 region) const {
    const Region& g = m_regions[region];
    const u64 lo = u64{pageInBlock} * MainBytes();
    const u64 hi = lo + MainBytes();
    auto put = [&](u64 offset, u32 value) {
        if (offset >= lo && offset + 2 <= hi) {
            layout::PutLe16(page + (offset - lo), value);
        }
    };
    for (u32 i = 0; i < m_records[d]; ++i) {
        const Record& r = m_fs_remap_p[d][i];
        if (r.region != region) {
            continue;
        }
        put(2 * u64{r.u}, r.q);
        put(u64{g.table_bytes} - 16 + 2 * u64{r.group}, r.q + 1);
    }
}

int WctLayout::FindRemapRegion(u32 blk) const {
    for (u32 r = 0; r < m_region_num; ++r) {
        if (m_regions[r].start + m_regions[r].header_blocks == blk) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

int WctLayout::ListedPartition(u32 blk, u32 from) const {
    for (u32 j = from; j < m_num_code_partitions; ++j) {
        const u32 listed = kAttrList | (m_variant.v306 && Format() == 1 ? u32{kAttrRotate} : 0U);
        if (m_part_start[j] == blk && (m_part_attr[j] & listed) != 0) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

int WctLayout::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    const u8* image = data[0];
    const u32 F = FsStart();
    const u32 main = MainBytes();
    Page what = Page::Image;
    int list = -1;
    u32 first = 0;
    int region = -1;
    const u32 table_block = Format() == 1 ? m_part_start[2] : m_part_start[1];
    if (blk == HeadBlocks() && page == 0) {
        what = Page::Boot;
    } else if (blk < F) {
        const bool ex_block = Format() == 1 && (blk == m_ex_header0 || blk == m_ex_header1);
        const u32 h = m_ex_addr / main;
        if (Format() == 3 && blk == m_part_start[1] && page == m_pages_per_blk - 1) {
            what = Page::List;
        } else if ((Format() == 2 || Format() == 1) && blk == table_block && page <= 2) {
            what = page == 0 ? Page::ListHeader : (page == 1 ? Page::Space : Page::List);
        } else if (ex_block &&
                   (page == h || (page == h + 1 && (m_variant.v306 ? m_ex_addr % main + kExHeaderBytes > main
                                                                   : (m_ex_addr + kExHeaderBytes) / main == h + 1)))) {
            what = Page::ExHeader;
        } else if (Format() != 0) {
            const u32 from = Format() == 3 ? 2 : (Format() == 2 ? 3 : 4);
            list = ListedPartition(blk, from);
            if (list >= 0) {
                const bool from_page1 = Format() == 1 && (m_part_attr[list] & kAttrListFromPage1) != 0;
                if (!(from_page1 && page == 0)) {
                    first = (from_page1 ? page - 1 : page) * (main / 4);
                    what = first <= m_part_size[list] ? Page::BlockList : Page::Image;
                }
            }
        }
    } else if (m_fs_present != 0) {
        if (Format() == 1 && Fdm5()) {
            region = FindRemapRegion(blk);
            if (region >= 0 && u64{page} * main < m_regions[region].table_bytes) {
                what = Page::MappingTable;
            }
        } else if (!Fdm5() && blk >= F + m_logical_blk_num && blk < F + m_logical_blk_num + m_region_num && page == 0) {
            what = Page::Pattern;
        }
    }
    if (what == Page::Image) {
        return rc;
    }
    mode = DATA_MODE_PER_DUT;
    const bool large = main == 2048;
    const mtk::SpareLayout spare{main, m_spare_sz_bytes, large, large ? 4U : 1U, !Fdm5()};
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* buf = m_page_buf_p[d];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        std::memcpy(buf, what == Page::Pattern ? m_pattern_data.get() : image, m_page_sz_bytes);
        if (m_dev_word_size == 2) {
            layout::ReverseGroups(buf, m_page_sz_bytes, 2);
        }
        mtk::PageKind kind = mtk::PageKind::Table;
        u32 value = 0;
        switch (what) {
            case Page::Boot:
                BootTableWithExHeader(d, buf);
                break;
            case Page::ListHeader:
                std::memcpy(buf, kFotaText, kFotaTextBytes);
                break;
            case Page::Space:
                MakeSpacePage(d, buf);
                break;
            case Page::List:
                MakeListPage(d, buf);
                break;
            case Page::BlockList:
                BlockList(d, buf, m_part_start[list], m_part_size[list], first, main / 4);
                break;
            case Page::ExHeader:
                if (m_variant.v306) {
                    // Each block's ex-header keeps that block's own bytes around the fields.
                    u8 own[kExHeaderBytes];
                    GetExtBlkData(own, blk);
                    ExHeaderFields(d, own);
                    ExHeaderPart(own, buf, page);
                } else {
                    ExHeaderPart(m_ex_header_p[d], buf, page);
                }
                break;
            case Page::Pattern: {
                const u32 r = blk - (F + m_logical_blk_num);
                value = m_BadBlksInRegion[d][r] + kPatternBias;
                PatternValue(buf, value);
                kind = mtk::PageKind::Pattern;
                break;
            }
            case Page::MappingTable:
                MakeMappingTablePage(d, buf, page, static_cast<u32>(region));
                kind = mtk::PageKind::Pattern;
                break;
            case Page::Image:
                break;
        }
        if (what != Page::ListHeader) {
            if (m_ecc_version == 2) {
                mtk::SetSpareAreaValues_Ver2(buf, spare, kind);
            } else {
                mtk::SetSpareAreaValues(buf, spare, kind, value);
            }
        }
        if (m_dev_word_size == 2) {
            layout::ReverseGroups(buf, m_page_sz_bytes, 2);
        }
        data[d] = buf;
    }
    return rc;
}
