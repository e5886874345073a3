// The IM file of the boot-format tests, written into an image of any page geometry: boot entries
// 1-2 and 3, code images 4-5 and 6-8 (the first block last), one file-system region at block 16
// (descriptor 16, map 17, data 18-20 on blocks 40-42 with group 0, 1, 0, reserve entries 43-45),
// and a control list naming blocks 0 .. 39. Every number is little-endian, in the x8 byte order.
#pragma once

#include <array>
#include <vector>

#include "platform/types.h"

namespace test {

struct ImGeometry {
    u32 main_bytes;
    u32 spare_bytes;
    u32 pages_per_block;
    u32 width;
};

class ImFile {
public:
    ImFile(std::vector<u8>& image, const ImGeometry& g) : m_image(image), m_g(g) {}

    [[nodiscard]] u64 Page(u32 block, u32 page) const {
        return (u64{block} * m_g.pages_per_block + page) * (m_g.main_bytes + m_g.spare_bytes);
    }
    void Put16(u64 at, u32 v) {
        m_image[at] = static_cast<u8>(v);
        m_image[at + 1] = static_cast<u8>(v >> 8);
    }
    void Put32(u64 at, u32 v) {
        for (u32 i = 0; i < 4; ++i) {
            m_image[at + i] = static_cast<u8>(v >> (8 * i));
        }
    }
    void Entries(u64 at, const std::vector<std::array<u32, 4>>& entries) {
        for (u32 k = 0; k < entries.size(); ++k) {
            for (u32 f = 0; f < 4; ++f) {
                Put32(at + 16 * k + 4 * f, entries[k][f]);
            }
        }
    }
    void Write() {
        Put16(0, m_g.main_bytes);
        Put16(2, m_g.pages_per_block * m_g.main_bytes / 1024);
        m_image[8] = static_cast<u8>(m_g.width);
        m_image[9] = m_image[10] = m_image[11] = 0;
        Put16(12, 0x500);
        Put16(14, 3);
        Put32(16, 1);
        Put32(32, static_cast<u32>(Page(0, 1)));
        Put32(36, static_cast<u32>(Page(0, 2)));
        Put32(40, static_cast<u32>(Page(0, 3)));
        Put16(44, 2);
        Put16(46, 3);
        Entries(Page(0, 1), {{1, 2, 0, 0}, {3, 1, 0, 0}});
        Entries(Page(0, 2), {{4, 2, 0, 0}, {6, 3, 0x40, 0}, {16, 5, 0x04, 0}});
        Put32(Page(0, 3), 40);
        for (u32 i = 0; i < 40; ++i) {
            Put32(Page(0, 3) + 4 + 4 * i, i);
        }
        const u32 region[8] = {1, 2, 6, 3, 0, 3, 0, 32};
        const u32 list[6] = {40 << 8 | 0, 41 << 8 | 1, 42 << 8 | 0, 43 << 8 | 1, 44 << 8 | 0, 45 << 8 | 0};
        for (u32 i = 0; i < 8; ++i) {
            Put32(Page(16, 0) + 4 * i, region[i]);
        }
        for (u32 i = 0; i < 6; ++i) {
            Put32(Page(16, 0) + 48 + 4 * i, list[i]);
        }
    }
    // Interleaved, main bytes 2000-2001 of pages 0 and 1 stand on a 2048-byte page's mark word:
    // keep them erased for the engine's check of the marks in the image.
    void EraseMarkBytes() {
        const u64 block_bytes = Page(1, 0);
        for (u32 b = 0; u64{b} * block_bytes < m_image.size(); ++b) {
            for (u32 p = 0; p < 2; ++p) {
                m_image[Page(b, p) + 2000] = m_image[Page(b, p) + 2001] = 0xFF;
            }
        }
    }

private:
    std::vector<u8>& m_image;
    ImGeometry m_g;
};

}  // namespace test
