// The FlashFX block-map schemes: the user's image below a reserve at the top of the device, the
// bad user blocks replaced from that reserve, and the block-map page (BMP) in two adjacent good
// reserve blocks, written as the two logical blocks after the image.
//
// BMP page, all fields little-endian (the 3.0 form is then byte-pair swapped on x16 devices):
//
//   offset  size  1.11 form                       3.0 form
//   0       8     DB C0 95 77 7A 5C F7 2C         the same
//   8       4     N, parity bit 31                the same
//   12      2     block-size code, parity bit 15  the same
//   14      2     0x0000 in copy 0, 0xFFFF in 1   the same
//   16      4     N again                         the same
//   20      2     block-size code again           the same
//   22      2     page class: 512 or 2048         the same
//   24      2     FF FF                           FF FF
//   26      4     FF FF FF FF                     reserve size, parity bit 15, twice
//   30      2     FF FF                           FF FF
//   32      ..    map entries 0 .. 119            map entries up to the end of the main area
//   ..            spare bytes of 0xFF from 512    spare area 0xFF
//
// Map entry k describes physical block D - 1 - k: free, unusable (bad, or passed over on the way
// to the pair), one of the two map blocks, or the replacement of bad user block b.
#pragma once

#include <vector>

#include "bbm/BadBlockMgr.h"

namespace flashfx {

inline constexpr u32 kFree = 0xFFFFFFFFU;
inline constexpr u32 kUnusable = 0x7FFFFFFEU;
inline constexpr u32 kMapBlock = 0x7FFFFFFFU;
inline constexpr u32 kReplaces = 0x80000000U;

inline constexpr u32 kSignatureBytes = 8;
inline constexpr u8 kSignature[kSignatureBytes] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

// The FlashFX parity bit: `bit` of `value` is set when the other bits hold an even number of
// ones, so that the field has odd parity. `clearFirst` false keeps a bit that is already set (the
// 1.11 form); true decides afresh (the later forms).
[[nodiscard]] u32 InsertParityBit(u32 value, unsigned bit, bool clearFirst);
// The same over a 16-bit field.
[[nodiscard]] u32 InsertParityBit16(u32 value, bool clearFirst);

// log2 of the main-area bytes of a block for 32 KiB to 2 MiB, any other size as it is.
[[nodiscard]] u32 BlockSizeCode(u32 blockBytes);

// The 32-bit Hamming code of n bytes (n below 8 KiB), every bit complemented: bits 0 .. 5 the
// column parities CP0 .. CP5, then E0, O0, E1, O1, ... E12, O12 from bit 6 up.
[[nodiscard]] u32 DclEccGenerate(const u8* data, u32 n);

// The 3.0 mark table, x16 only (null on x8): a block is good when the low byte of spare word 0
// or of spare word 2 reads erased.
[[nodiscard]] u16* V30MarkTable(u32 wordSize);

}  // namespace flashfx

// What every FlashFX block-map scheme shares; each scheme is this engine with its form.
class FlashFxScheme : public BadBlockMgr {
public:
    // How big the reserve is.
    enum class Reserve : u8 {
        Per1024,       // 24 blocks for each whole 1024 blocks
        Proportional,  // D x 24 / 1024
        AsGiven,       // the engine's bad-block allowance
    };
    // How the map pair and the replacements are found.
    enum class Allocator : u8 {
        Walk,        // down from the top: the pair, then one block a bad user block in turn
        Positional,  // every bad reserve block marked, the highest good pair, then the rest
    };
    enum class Page : u8 {
        V111,       // the 1.11 page, block-size code in bytes
        V111Words,  // the 1.11 page over 0xFF, size in bus words a block, class always 512
        V30,        // the 3.0 page with its reserve field, x16 swapped
    };
    struct Form {
        const char* source;  // for raised errors
        const char* dtor_trace;
        Reserve reserve;
        Allocator allocator;
        Page page;
    };

    FlashFxScheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const Form& form);
    ~FlashFxScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_user_blocks + 2; }
    u32 NumBlocksReadGet() override { return m_user_blocks; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Builds the maps and both map pages of every socket; 1 when the host answered stop.
    virtual int BMPBufferGenerate();

    // The lower block of socket d's map pair, as the last rebuild found it.
    [[nodiscard]] u32 MapPairBlock(u32 d) const { return m_bmp_block[d]; }

protected:
    // What went wrong with one socket's map.
    struct Faults {
        bool reserve = false;  // the reserve cannot hold the pair and the replacements
        bool table = false;    // a pair or replacement entry lies beyond the page's entries
    };
    // The header fields of the page, parity bits in place.
    struct Fields {
        u32 n;
        u32 size;
        u32 page_class;
        u32 reserve;
    };

    // Steps of Initialize that the partition form shares.
    void RequireReserve();
    void MakeBuffers();
    void SetUpAreas();
    // The reserve size of the form.
    [[nodiscard]] u32 ReserveSize() const;

    // The down-from-the-top allocator over socket d's list into m_entries; answers what went
    // wrong.
    Faults WalkMap(u32 d);
    // The positional allocator into `map` (at least m_blk_bad_max entries); answers the upper
    // block of the pair.
    u32 BlockMapGenerate(u32 d, u32* map, u32 entries, Faults& faults);
    // Listed blocks below this one are not the map's (they lie in areas of their own).
    [[nodiscard]] virtual u32 FirstMapped() const { return 0; }
    // The entry of a replacement for bad user block b.
    [[nodiscard]] virtual u32 ReplacementEntry(u32 b) const { return flashfx::kReplaces | b; }
    [[nodiscard]] virtual Fields HeaderFields() const;
    // Map entries a page carries.
    [[nodiscard]] u32 PageEntries() const;
    // The most listed blocks whose map fits the page by the count alone (0: no limit).
    [[nodiscard]] u32 ListLimit() const;
    // The listed-count checks of the form, then the faults of the map; each text once a socket.
    bool ReportFaults(u32 d, bool countsFirst, const Faults& faults, bool& reserveSaid, bool& tableSaid);
    bool ReportCounts(u32 d, bool& reserveSaid, bool& tableSaid);
    // Fills both page buffers of socket d and writes the map pages from `entries`.
    void WritePages(u32 d, const u32* entries, u32 count);
    // Additions to a finished map page (spare-area codes).
    virtual void CompletePage(u8* /*page*/) {}
    // The form's mark table set-up, after the areas.
    virtual void SetUpMarks() {}
    // Raises `code` with `text` under the scheme's own source name.
    void Raise(u32 code, const char* text);
    // Where spare byte `pos` of the page in the image's byte order lies in the buffer.
    [[nodiscard]] u32 X8Offset(u32 pos) const { return m_dev_word_size == 2 ? pos ^ 1U : pos; }

public:
    u32 m_rba_start = 0;
    u32 m_rba_blocks = 0;
    u32 m_uba_start = 0;
    u32 m_user_blocks = 0;
    u32 m_bmp_buf_len = 0;
    u32 m_top_block;
    u32 m_bmp_block[MAX_SOCKET_NUM] = {};

protected:
    const Form& m_form;
    std::vector<u8> m_bmp_buf[MAX_SOCKET_NUM][2];
    std::vector<u8> m_ff_page;
    std::vector<u32> m_entries;
};
