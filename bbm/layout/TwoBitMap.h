// A bitmap of two bits a block over a byte buffer: block b takes bits 2 (b mod 4) and
// 2 (b mod 4) + 1 of byte b / 4, counted from the least significant bit (or from the most
// significant, for the formats that pack the other way). 11 is good and 00 bad in every format
// that uses it; the other values are the format's own.
#pragma once

#include "platform/types.h"

namespace layout {

class TwoBitMap {
public:
    enum Order : u8 { LsbFirst, MsbFirst };

    TwoBitMap(u8* bytes, u32 length, Order order = LsbFirst) : m_bytes(bytes), m_length(length), m_order(order) {}

    static constexpr u8 kGood = 3;
    static constexpr u8 kBad = 0;

    [[nodiscard]] u32 Blocks() const { return m_length * 4U; }
    // Blocks outside the buffer read as good and are not stored.
    [[nodiscard]] u8 Get(u32 blk) const {
        if (blk / 4U >= m_length) {
            return kGood;
        }
        return static_cast<u8>((m_bytes[blk / 4U] >> Shift(blk)) & 3U);
    }
    void Set(u32 blk, u8 value) {
        if (blk / 4U >= m_length) {
            return;
        }
        u8& byte = m_bytes[blk / 4U];
        byte = static_cast<u8>((byte & ~(3U << Shift(blk))) | ((value & 3U) << Shift(blk)));
    }

private:
    [[nodiscard]] u32 Shift(u32 blk) const { return m_order == LsbFirst ? 2U * (blk % 4U) : 6U - 2U * (blk % 4U); }

    u8* m_bytes;
    u32 m_length;
    Order m_order;
};

}  // namespace layout
