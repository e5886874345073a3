/*
 * Builds the table pages of each socket in the host's data buffer and tells where they go on the
 * device. Attach comes first, since it sets the buffer and the page sizes from which Page works
 * out addresses. MapAndBuild then places the copies and builds the pages from the bad-block lists,
 * and PagesFor hands them out by logical block.
 */
#include "bbm/layout/TwoCopyBbt.h"

#include <cstring>

#include "bbm/ecc/Hamming.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/TwoBitMap.h"

namespace layout {
namespace {

constexpr u32 kHeaderZeroBytes = 31;
constexpr u32 kCopyNumberAt = 8;
constexpr u32 kUnitAt = 12;
constexpr u32 kUnitValue = 512;
constexpr u32 kCountAt = 16;
constexpr u32 kCodeUnits = 8;
constexpr u32 kBlocksPerByte = 4;

}  // namespace

void TwoCopyBbt::CheckDevice(FlashProgAPI* api, Where at, u32 devBlocks, u32 mainBytes) {
    // One main-area byte holds four blocks, so a main area of 2048 bytes serves up to 8192 blocks.
    Require(api, at, u64{devBlocks} <= u64{mainBytes} * kBlocksPerByte, EXC_ALG_ERROR,
            "Too many blocks for the bad block table page");
}

void TwoCopyBbt::Attach(FlashProgAPI* api, Where at, u32 mainBytes, u32 spareBytes) {
    void* buffer = nullptr;
    const u32 size = api->DataBufGet(&buffer);
    m_main_bytes = mainBytes;
    m_page_bytes = mainBytes + spareBytes;
    Require(api, at, buffer != nullptr && u64{size} >= u64{m_page_bytes} * kWorkPages, EXC_WORKSPACE,
            "Work Space not large enough, check Database !!!");
    m_work = static_cast<u8*>(buffer);
}

// Pages lie in the order socket, copy, page: socket 2, copy 1, page 1 is page 2 * 4 + 1 * 2 + 1 =
// 11 of the buffer.
u8* TwoCopyBbt::Page(u32 d, u32 copy, u32 page) const {
    return m_work + (u64{d} * kCopies * kPagesPerCopy + copy * kPagesPerCopy + page) * m_page_bytes;
}

void TwoCopyBbt::PresetSocket(u32 d) {
    for (u32 c = 0; c < kCopies; ++c) {
        // The two pages of a copy are adjacent, so one fill from its header page covers both.
        std::memset(Page(d, c, 0), 0xFF, u64{m_page_bytes} * kPagesPerCopy);
        std::memset(Page(d, c, 0), 0x00, kHeaderZeroBytes);
    }
}

void TwoCopyBbt::Preset() {
    // Before Attach there is no buffer to preset.
    if (m_work == nullptr) {
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        PresetSocket(d);
    }
}

void TwoCopyBbt::Build(const BadBlockMgr& m, u32 d) {
    // Starting from the preset clears the marks of an earlier build; the loop below sets bad
    // blocks only.
    PresetSocket(d);
    for (u32 c = 0; c < kCopies; ++c) {
        u8* header = Page(d, c, 0);
        header[0] = 'B';
        header[1] = 'B';
        header[2] = 'T';
        PutLe32(header + kCopyNumberAt, c);
        PutLe32(header + kUnitAt, kUnitValue);
        PutLe32(header + kCountAt, m.m_bad_blk_listed[d]);
        TwoBitMap map(Page(d, c, 1), m_main_bytes);
        for (u32 i = 0; i < m.m_bad_blk_listed[d]; ++i) {
            map.Set(m.m_bad_blk_list[d][i].block, TwoBitMap::kBad);
        }
        // The codes come last because they cover the header and bitmap bytes written above.
        for (u32 p = 0; p < kPagesPerCopy; ++p) {
            u8* page = Page(d, c, p);
            for (u32 u = 0; u < kCodeUnits; ++u) {
                PutLe16(page + m_main_bytes + 2 * u, ecc::Ecc1(page + u * m_main_bytes / kCodeUnits));
            }
        }
    }
}

bool TwoCopyBbt::PagesFor(u32 devBlocks, u32 blk, u32 page, u8* data[4]) const {
    // On 1024 blocks, logical block 1023 is copy 0 and 1022 is copy 1; lower blocks and pages past
    // the second are left to the image.
    if (blk + kCopies < devBlocks || blk >= devBlocks || page >= kPagesPerCopy) {
        return false;
    }
    const u32 copy = devBlocks - 1 - blk;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        data[d] = Page(d, copy, page);
    }
    return true;
}

u32 TwoCopyBbt::TableBlock(const BadBlockMgr& m, u32 d, u32 copy) {
    return m.m_dev_blocks == 0 ? kNoBlock : NthGoodDown(m, d, m.m_dev_blocks - 1, copy);
}

void TwoCopyBbt::MapAndBuild(const BadBlockMgr& m, SocketBlockMaps& maps) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The second condition keeps the index from wrapping on a device with fewer blocks than
        // copies.
        for (u32 c = 0; c < kCopies && c < m.m_dev_blocks; ++c) {
            maps[d][m.m_dev_blocks - 1 - c] = TableBlock(m, d, c);
        }
        Build(m, d);
    }
}

}  // namespace layout
