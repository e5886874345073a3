// What "RBALGE28" and "HYUNDAI" share: a reserve at the device end whose blocks replace the bad
// blocks of the user area from the top down, a per-socket block map, and one table page a socket
// that lists the replacements for the device's software.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

namespace mappage {

// BCH-4/13 over GF(2^13) with x^13 + x^4 + x^3 + x + 1 (0x201B): the 52 check bits of `len`
// message bytes, each taken from its least significant bit, into 7 bytes, the coefficient of x^51
// at bit 0 of out[0] and that of x^0 at bit 3 of out[6] (bits 4 .. 7 of out[6] are 0).
void Bch4_201B(const u8* data, std::size_t len, u8* out7);

class RbaMapPage : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

protected:
    // The checks every Initialize makes on the image size and the user area, then the base
    // Initialize with the allowance held to the reserve, the maps and the table pages (filled
    // with `pageFill`). Errors name the caller's place `at`.
    void InitializeReserve(Where at, u8 pageFill);
    // Builds socket d's replacements and map; answers 1 when the host said stop.
    virtual int MapBlocks(u32 d) = 0;
    // Builds socket d's table page; answers 1 when the host said stop.
    virtual int BMPBufferGenerate(u32 d) = 0;

    // Hands the listed entries of socket d whose block is below `limit`, in list order, to
    // put(n, entry), at most `room` of them; a longer list fails the socket. Answers 1 when the host
    // said stop.
    template <class Put>
    int WriteEntries(u32 d, u32 limit, u32 room, Put put) {
        u32 n = 0;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            const BB_LIST_ENTRY& e = m_bad_blk_list[d][i];
            if (e.block >= limit) {
                continue;
            }
            if (n == room) {
                return FailSocket(d, "Too many bad blocks for the table page on DUT%d \n", static_cast<int>(4 - d)) ? 0
                                                                                                                    : 1;
            }
            put(n++, e);
        }
        return 0;
    }

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_last_user_blk = 0;
    u32 m_table_page_bytes = 0;
    layout::SocketPages m_bbt_page_buf;
    layout::SocketBlockMaps dwBlockMap;
};

}  // namespace mappage
