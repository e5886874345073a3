// The Monahans relocation layout that the Monahans schemes share. The image stays at its own block
// numbers; a bad image block is replaced by a good block counted down from block N - 1 (the
// reserve is the R blocks below N), and the relocation table goes into the last page of block 0:
//
//   offset (device bytes)   content (little-endian)
//   0, 1                    'N', 'R'
//   2                       n, the socket's listed bad blocks (16 bits)
//   4 + 4k                  bad block k, low 16 bits (ascending)
//   6 + 4k                  its replacement, low 16 bits; 0xFFFF for a bad block at or above N - R
//   4 + 4n .. 4R + 3        0xFF
//   4R + 4 .. page end      the image's own bytes, spare area included
//
// On x16 the page buffer holds each bus word high byte first, so the buffer has every pair of
// the table exchanged. The schemes differ in the code they put into the table page's spare area
// when "Spare area" is non-zero, and in the on-die ECC they ask for.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

class MonahansRelocation : public BadBlockMgr {
public:
    struct Variant {
        const char* source;      // the scheme's source file, for its errors
        const char* trace_name;  // the class name of its trace lines
        bool full_page_code;     // the code covers the first 2080 bytes: the page must be 2048 + 64
    };

    MonahansRelocation(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant);
    ~MonahansRelocation() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override { BlockNumTranslate(logBlk, physBlk, 0); }
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    virtual void BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk);

    static constexpr u8 kTableMagic0 = 0x4E;  // 'N'
    static constexpr u8 kTableMagic1 = 0x52;  // 'R'
    static constexpr u32 kOuterSpare = 0xFFFF;

    u32 m_reserved_blocks = 16;
    u32 m_reserved_next;
    u8 m_update_ecc = 0;
    u8 m_force_ff_tables = 0;
    layout::PerSocket<u32> m_replacement_p;
    layout::SocketPages m_table_page_p;

protected:
    // Reads the parameters of the variant, before the spare-area check.
    virtual void ReadVariantParameters() {}
    // Writes the variant's code into the spare area of one socket's table page (page buffer order).
    virtual void WriteSpareCode(u8* page) = 0;
    // Stores `code` at page byte `at`, in the page buffer's order (x16: pairs exchanged).
    void PutDeviceBytes(u8* page, u32 at, const u8* code, u32 count) const;
    // The 6-byte Hamming code of each 512-byte sector at spare 40 + 6j.
    void WriteHamming6(u8* page) const;
    // 0xFF over `count` spare bytes from `first` + `stride` j, for each sector j.
    void FillSpareSlots(u8* page, u32 first, u32 stride, u32 count) const;
    static constexpr u32 kHamming6Spare = 40;
    [[nodiscard]] u32 Sectors() const { return m_mainarea_sz_bytes / 512U; }

private:
    // The table of socket d in its page, pairs exchanged on x16; `entries` 0 gives an empty table.
    void BuildTable(u32 d, u32 entries);
    // Replacements of socket d; false when the socket failed and the host said stop.
    bool Relocate(u32 d);
    // The first selected image block of socket d that its relocation leaves without a block of
    // its own or without an entry the boot loader can follow; kNoMapFault when there is none.
    [[nodiscard]] u32 MapFault(u32 d);
    [[nodiscard]] u32 Phys(u32 d, u32 blk) const;

    const Variant& m_variant;
    u32 m_relocated[MAX_SOCKET_NUM] = {};  // valid replacement entries a socket
};
