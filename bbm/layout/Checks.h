// The rules every scheme follows.
//
// Validate at Initialize: a parameter, image value or geometry that would index out of bounds,
// wrap or loop for ever raises before anything is allocated from it, selected or written; 553 as
// a rule, 552 for an unsupported geometry, 545 for a small work space.
//
// Check the finished map: the selected blocks of a socket land on distinct blocks inside the
// device. The engine writes an unmapped block at its logical number and read ignores the
// selection, so a map that fails this check fails the socket instead of raising at translation.
//
// Fail the socket (BadBlockMgr::FailSocket): one event-log line, MisCompare(6, 1 << d, 0, 1), and
// result 1 on a stop. A fault that depends on one chip's bad blocks fails that socket only, and
// nothing later raises for it: its layout goes no further than its reserve, and its translation
// past the device is no error once it is off (BadBlockMgr::OffDeviceWhileActive).
#pragma once

#include "bbm/BadBlockMgr.h"
#include "framework/Report.h"

namespace layout {

// Raises `code` with `text` (or no message when null) at `at` unless `ok`; answers `ok`. Should
// the host's ExceptionThrow return, the caller stops on false.
//
// Every helper here that raises takes the caller's place (LM_HERE) and names it in the report.
bool Require(FlashProgAPI* api, Where at, bool ok, u32 code, const char* text = nullptr);

// Whether first + count stays inside [0, limit], added in 64 bits.
[[nodiscard]] constexpr bool RangeInside(u64 first, u64 count, u64 limit) { return first + count <= limit; }

// Reads `length` bytes of the image at byte `offset` into `dst`; raises 552 (with `text`) when
// the host answers fewer, and then answers false.
bool ImageRead(FlashProgAPI* api, Where at, u32 offset, u8* dst, u32 length, const char* text = nullptr);

// The finished map of socket d: for each of the `count` logical blocks that the user selected
// (class 1), `phys(logical)` must be a block inside the device that no other selected logical
// block reaches. Answers the first logical block that breaks this, or kNoMapFault.
inline constexpr u32 kNoMapFault = 0xFFFFFFFFU;

class MapChecker {
public:
    // Raises 553 at `at` when the host has no work memory for it.
    MapChecker(FlashProgAPI* api, Where at, u32 devBlocks);
    ~MapChecker();
    MapChecker(const MapChecker&) = delete;
    MapChecker& operator=(const MapChecker&) = delete;

    // Without its work memory (a host that returned from the error) every map fails.
    template <class Phys>
    u32 Check(u32 count, Phys phys) {
        if (m_used == nullptr) {
            return 0;
        }
        Clear();
        for (u32 l = 0; l < count; ++l) {
            if (!m_api->SectorEnableGet(SECTOR_CLASS_PROGRAM, l)) {
                continue;
            }
            if (!Take(phys(l))) {
                return l;
            }
        }
        return kNoMapFault;
    }
    // The same, for a scheme that writes nothing for a logical block whose `phys` is kNoBlock
    // (GoodBlocks.h): such blocks are passed over.
    template <class Phys>
    u32 CheckWritten(u32 count, Phys phys) {
        Clear();
        for (u32 l = 0; l < count; ++l) {
            if (!m_api->SectorEnableGet(SECTOR_CLASS_PROGRAM, l)) {
                continue;
            }
            const u32 b = phys(l);
            if (b != kNotWritten && !Take(b)) {
                return l;
            }
        }
        return kNoMapFault;
    }

private:
    static constexpr u32 kNotWritten = 0xFFFFFFFFU;

    void Clear();
    // Marks `blk` used; false when it lies outside the device or was used already.
    bool Take(u32 blk);

    FlashProgAPI* m_api;
    u32 m_dev_blocks;
    u8* m_used;
};

}  // namespace layout
