// A GBBM scheme on a small device, powered up with chosen bad blocks, with its pages fetched as
// the engine asks for them. Expected pages are built here by hand from the formats.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/EccRoutines.h"
#include "bbm/schemes/gbbm2/Gbbm.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {

using Bytes = std::vector<u8>;
using BadSets = std::array<std::vector<u32>, 4>;

struct Geo {
    u32 blocks;
    u32 ppb;
    u32 main_words;
    u32 spare_words;
    u8 width;
    u32 img = 0;  // 0: the device
    [[nodiscard]] u32 MainBytes() const { return main_words * width / 8; }
    [[nodiscard]] u32 PageBytes() const { return (main_words + spare_words) * width / 8; }
};

// The geometries of the family: A x8 512+16, B x16 1024+32, C x16 2048+64, E x8 2048+64.
inline constexpr Geo kA{128, 32, 512, 16, 8};
inline constexpr Geo kB{128, 8, 512, 16, 16};
inline constexpr Geo kC{128, 8, 1024, 32, 16};
inline constexpr Geo kE{128, 8, 2048, 64, 8};

// The default areas: locked area 0-12, unlocked area 13-99, RBA 100-127.
inline constexpr u32 kRba = 100;
inline constexpr u32 kRbaBlocks = 28;
inline constexpr u32 kUnlocked = 13;

// Writes `bytes` into `b` from `at`.
inline void Put(Bytes& b, u32 at, std::initializer_list<u8> bytes) {
    for (u8 x : bytes) {
        b[at++] = x;
    }
}

class GbbmTest : public EngineSchemeTest {
protected:
    void SetUp() override {
        EngineSchemeTest::SetUp();
        Areas(kUnlocked, kRba, kRbaBlocks, 0);
        for (const char* name :
             {"OS: Start block", "OS: Number of blocks", "LPCB location in image file",
              "Partition Table Format start size", "GBBM2.3: CPU Endian", "NumOfPartEntry", "EPIAID", "EPIASize"}) {
            host.set_param(name, 0);
        }
        host.set_job_flag(8, true);
        host.set_data_buffer_size(28 * (4096 + 128));
    }
    void Areas(u32 unlocked, u32 rbaStart, u32 rbaBlocks, u32 uba) {
        host.set_param("Unlocked area: Start block", unlocked);
        host.set_param("RBA area: Start block", rbaStart);
        host.set_param("RBA area: Number of blocks", rbaBlocks);
        host.set_param("UBA area: Start block", uba);
    }
    gbbm::GbbmScheme& Build(u32 id, const Geo& g) {
        Make(id, g.blocks, 20, g.main_words, g.spare_words, g.width, g.img, g.ppb);
        m_geo = g;
        return S();
    }
    gbbm::GbbmScheme& Init(u32 id, const Geo& g) {
        Build(id, g);
        m_mgr->Initialize();
        return S();
    }
    gbbm::GbbmScheme& S() { return *static_cast<gbbm::GbbmScheme*>(m_mgr); }

    // A power-up that finds `bad`; answers BadBlocksReadNotify.
    int PowerUp(const BadSets& bad = {}) {
        m_mgr->NewDevicesNotify();
        for (u32 b = 0; b < m_geo.blocks; ++b) {
            u16 mask = 0;
            for (u32 d = 0; d < 4; ++d) {
                for (u32 x : bad[d]) {
                    mask |= x == b ? static_cast<u16>(1U << d) : 0;
                }
            }
            if (mask != 0) {
                m_mgr->ReportBadBlock(mask, b);
            }
        }
        return m_mgr->BadBlocksReadNotify();
    }

    // `count` bad blocks from `first` up on socket index 0.
    static BadSets Run(u32 first, u32 count) {
        BadSets bad;
        for (u32 b = first; b < first + count; ++b) {
            bad[0].push_back(b);
        }
        return bad;
    }
    // An image of the device's size, byte i of page p reading (p * 7 + i) & 0xFF.
    void MakeImage() {
        const u32 blocks = m_geo.img != 0 ? m_geo.img : m_geo.blocks;
        m_image.resize(static_cast<std::size_t>(blocks) * m_geo.ppb * m_geo.PageBytes());
        for (std::size_t i = 0; i < m_image.size(); ++i) {
            m_image[i] = static_cast<u8>(i / m_geo.PageBytes() * 7 + i % m_geo.PageBytes());
        }
    }
    [[nodiscard]] Bytes ImagePage(u32 blk, u32 page) const {
        const std::size_t at = (static_cast<std::size_t>(blk) * m_geo.ppb + page) * m_geo.PageBytes();
        return Bytes(m_image.begin() + static_cast<std::ptrdiff_t>(at),
                     m_image.begin() + static_cast<std::ptrdiff_t>(at + m_geo.PageBytes()));
    }
    ImagePageInfo Window() {
        if (m_image.empty()) {
            return {};
        }
        return WindowOver(m_image, static_cast<u32>(m_image.size() / (u64{m_geo.ppb} * m_geo.PageBytes())));
    }

    // Page `page` of management block k as socket index d receives it.
    Bytes Managed(u32 k, u32 page, u32 d = 0, BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
        return Logical(S().Users() + k, page, d, modeOut);
    }
    Bytes Logical(u32 blk, u32 page, u32 d = 0, BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
        ImagePageInfo w = Window();
        const SchemePage p = PageData(blk, page, w);
        if (modeOut != nullptr) {
            *modeOut = p.mode;
        }
        return p.Of(d, m_geo.PageBytes());
    }

    // ---- expected bytes ----------------------------------------------------------------------
    [[nodiscard]] Bytes Erased() const { return Bytes(m_geo.PageBytes(), 0xFF); }
    static void PutText(Bytes& b, u32 at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }
    // A PCB header's first 20 bytes.
    static void Header(Bytes& b, u32 at, const char* sig, u32 block) {
        PutText(b, at, sig);
        Put(b, at + 8, {0x01, 0x00, static_cast<u8>(block), static_cast<u8>(block >> 8), 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // Swaps every byte pair, as an x16 page stored low byte first.
    static Bytes Swapped(Bytes b) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            std::swap(b[i], b[i + 1]);
        }
        return b;
    }
    [[nodiscard]] u32 Spare() const { return m_geo.MainBytes(); }
    // The 16-byte spare of a 512-byte page, from its parts: the page address when given, and the
    // three-byte code of `main`'s 512 bytes.
    static void SmallSpare(Bytes& b, u32 at, const u8* main, bool address, u32 pageAddress) {
        EccGen3(main, false);
        if (address) {
            Put(b, at,
                {static_cast<u8>(pageAddress), static_cast<u8>(pageAddress >> 8), static_cast<u8>(pageAddress >> 16),
                 0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0});
        } else {
            Put(b, at, {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0});
        }
    }

    Geo m_geo{kC};
    std::vector<u8> m_image;
};

// Compares two pages and names the first differing byte.
::testing::AssertionResult SamePage(const Bytes& got, const Bytes& want);

}  // namespace test
