/*
 * Raises failed checks at the caller's place, and keeps a bitmap that catches block numbers
 * repeated or out of range. The memory and image checks go through Require, which answers false if
 * raising returns. The MapChecker constructor leaves the bitmap as allocated, so Clear comes
 * before the first Take.
 */
#include "bbm/layout/Checks.h"

#include <cstring>

#include "bbm/layout/Buffers.h"
#include "framework/Report.h"

namespace layout {

void* RequireMemory(FlashProgAPI* api, Where at, void* p, const char* text, u32 code) {
    Require(api, at, p != nullptr, code, text);
    return p;
}

bool Require(FlashProgAPI* api, Where at, bool ok, u32 code, const char* text) {
    if (ok) {
        return true;
    }
    // Passing text through "%s" keeps a percent sign in it from being read as a format.
    if (text != nullptr) {
        RaiseFmt(api, code, at.line, at.file, "%s", text);
    } else {
        RaiseFmt(api, code, at.line, at.file, nullptr);
    }
    return false;
}

bool ImageRead(FlashProgAPI* api, Where at, u32 offset, u8* dst, u32 length, const char* text) {
    u8* p = dst;
    const u32 got = api->ImageBufGet(offset, &p, length);
    return Require(api, at, got >= length, EXC_CONFIG, text);
}

MapChecker::MapChecker(FlashProgAPI* api, Where at, u32 devBlocks)
    : m_api(api), m_dev_blocks(devBlocks), m_used(static_cast<u8*>(api->MemAlloc(devBlocks / 8U + 1U))) {
    RequireMemory(api, at, m_used);
}

MapChecker::~MapChecker() {
    if (m_used != nullptr) {
        m_api->MemFree(m_used);
    }
}

void MapChecker::Clear() { std::memset(m_used, 0, m_dev_blocks / 8U + 1U); }

bool MapChecker::Take(u32 blk) {
    if (blk >= m_dev_blocks) {
        return false;
    }
    // Block 10, for example, is bit 2 (0x04) of byte 1.
    const u8 bit = static_cast<u8>(1U << (blk % 8U));
    if ((m_used[blk / 8U] & bit) != 0) {
        return false;
    }
    m_used[blk / 8U] |= bit;
    return true;
}

}  // namespace layout
