// Where each scheme puts its generated pages in the management blocks, by page geometry. k is
// the management block (block - users); rows are searched in order and a page no row names is
// the blank page in mode 0.
//
// Large pages are four 512-byte sectors and four 16-byte spare quarters. Letters of the tables
// below: H, L header pages, U, M maps, P partition page, A, B EPIA pages; s a page's first spare
// quarter; U', M' erased sectors with the map's four header bytes.
#pragma once

#include "bbm/schemes/gbbm2/Gbbm.h"

namespace gbbm::tables {

constexpr Piece Pg(Page page, u8 index = 0) { return Piece{Src::Page, page, index}; }
constexpr Piece Head(Page page) { return Piece{Src::MapHead, page, 0}; }
inline constexpr Piece kFF{};
inline constexpr Piece kImg{Src::Image, kHeadU, 0};
inline constexpr Piece kXsr{Src::XsrFill, kHeadU, 0};

constexpr Placement Blank0() { return Placement{}; }
constexpr Placement Blank1() { return Placement{.hand = Hand::Blank1}; }
constexpr Placement Image() { return Placement{.hand = Hand::Image}; }
constexpr Placement Whole(Page page) { return Placement{.hand = Hand::Whole, .page = page}; }
constexpr Placement Doubled(Page page) { return Placement{.hand = Hand::Doubled, .page = page}; }
constexpr Placement Composed(std::array<Piece, 4> sectors, std::array<Piece, 4> quarters, Code code = Code::None,
                             u8 coded = 0) {
    return Placement{.hand = Hand::Composed, .sectors = sectors, .quarters = quarters, .code = code, .coded = coded};
}
// H, H, H', H' style: two sectors of `a`, two of `b`, each with its own page's first quarter.
constexpr Placement Pair(Piece a, Piece b, Piece qa, Piece qb, Code code = Code::None, u8 coded = 0) {
    return Composed({a, a, b, b}, {qa, qa, qb, qb}, code, coded);
}
// A map page: U, U, U', U' with U's quarter four times.
constexpr Placement MapPage(Page map, Code code = Code::None) {
    return Pair(Pg(map), Head(map), Pg(map), Pg(map), code);
}

template <std::size_t N>
constexpr PlaceTable Table(const PlaceRow (&rows)[N]) {
    return PlaceTable{rows, static_cast<u32>(N)};
}

// ---- three management blocks: k 0 first UPCB, 1 second UPCB, 2 LPCB ---------------------------

// 512 words (both buses for 0x21 and 0x1c; 8-bit for the XSR scheme, with P in LPCB pages 2-3).
inline constexpr PlaceRow kThreeSmall[] = {
    {0, 0, 1, Whole(kHeadU)}, {0, 2, 3, Blank1()}, {0, 4, kLastPage, Whole(kMapU)}, {1, 0, kLastPage, Blank1()},
    {2, 0, 1, Whole(kHeadL)}, {2, 2, 3, Image()},  {2, 4, kLastPage, Whole(kMapL)},
};

// 1024 words of 0x21: the LPCB's page 0 overlays the image page.
inline constexpr PlaceRow kGbbm2Large[] = {
    {0, 0, 0, Pair(Pg(kHeadU), kFF, Pg(kHeadU), kFF)},
    {0, 1, 1, MapPage(kMapU)},
    {2, 0, 0, Composed({Pg(kHeadL), Pg(kHeadL), kImg, kImg}, {Pg(kHeadL), Pg(kHeadL), kImg, kImg})},
    {2, 1, 1, MapPage(kMapL)},
};

// 1024 and 2048 words of 0x1c: every header page overlays the image page; the second UPCB has
// its own header, naming the first.
inline constexpr PlaceRow kUpcbLarge[] = {
    {0, 0, 0, Composed({Pg(kHeadU), Pg(kHeadU), kImg, kImg}, {Pg(kHeadU), Pg(kHeadU), kImg, kImg})},
    {1, 0, 0, Composed({Pg(kHeadU2), Pg(kHeadU2), kImg, kImg}, {Pg(kHeadU), Pg(kHeadU), kImg, kImg})},
    {0, 1, 1, MapPage(kMapU)},
    {1, 1, 1, MapPage(kMapU)},
    {2, 0, 0, Composed({Pg(kHeadL), Pg(kHeadL), kImg, kImg}, {Pg(kHeadL), Pg(kHeadL), kImg, kImg})},
    {2, 1, 1, MapPage(kMapL)},
};

inline constexpr PlaceRow kXsrSmall8[] = {
    {0, 0, 1, Whole(kHeadU)}, {0, 2, 3, Blank1()},     {0, 4, kLastPage, Whole(kMapU)}, {1, 0, kLastPage, Blank1()},
    {2, 0, 1, Whole(kHeadL)}, {2, 2, 3, Whole(kPart)}, {2, 4, kLastPage, Whole(kMapL)},
};

inline constexpr PlaceRow kXsrSmall16[] = {
    {0, 0, 0, Doubled(kHeadU)}, {0, 1, 1, Blank1()},       {0, 2, 3, Doubled(kMapU)}, {1, 0, kLastPage, Blank1()},
    {2, 0, 0, Doubled(kHeadL)}, {2, 1, 1, Doubled(kPart)}, {2, 2, 3, Doubled(kMapL)},
};

// Every quarter of an XSR large page carries the 16-bit-word code of its sector.
inline constexpr PlaceRow kXsrLarge[] = {
    {0, 0, 0, Pair(Pg(kHeadU), kXsr, Pg(kHeadU), kXsr, Code::Word16)},
    {0, 1, 1, MapPage(kMapU, Code::Word16)},
    {0, 2, kLastPage, Blank1()},
    {1, 0, kLastPage, Blank1()},
    {2, 0, 0, Pair(Pg(kHeadL), Pg(kPart), Pg(kHeadL), Pg(kPart), Code::Word16)},
    {2, 1, 1, MapPage(kMapL, Code::Word16)},
    {2, 2, kLastPage, Blank1()},
};

// ---- six management blocks: k 0, 1 blank, 2 first UPCB, 3 second UPCB, 4 first LPCB, 5 second

inline constexpr PlaceRow kSixSmall8[] = {
    {2, 0, 1, Whole(kHeadU)},    {2, 2, 3, Blank1()},         {2, 4, kLastPage, Whole(kMapU)},
    {4, 0, 1, Whole(kHeadL)},    {4, 2, 3, Whole(kPart)},     {4, 4, kLastPage, Whole(kMapL)},
    {3, 0, kLastPage, Blank1()}, {5, 0, kLastPage, Blank1()},
};

inline constexpr PlaceRow kSixSmall16[] = {
    {2, 0, 0, Doubled(kHeadU)}, {2, 1, 1, Blank1()},       {2, 2, 3, Doubled(kMapU)},   {4, 0, 0, Doubled(kHeadL)},
    {4, 1, 1, Doubled(kPart)},  {4, 2, 3, Doubled(kMapL)}, {3, 0, kLastPage, Blank1()}, {5, 0, kLastPage, Blank1()},
};

inline constexpr PlaceRow kSixLarge[] = {
    {2, 0, 0, Pair(Pg(kHeadU), kFF, Pg(kHeadU), kFF)},
    {2, 1, 1, MapPage(kMapU)},
    {4, 0, 0, Pair(Pg(kHeadL), Pg(kPart), Pg(kHeadL), Pg(kPart))},
    {4, 1, 1, MapPage(kMapL)},
    {2, 2, kLastPage, Blank1()},
    {4, 2, kLastPage, Blank1()},
    {3, 0, kLastPage, Blank1()},
    {5, 0, kLastPage, Blank1()},
};

inline constexpr PlaceRow kExpiaLarge[] = {
    {2, 0, 0,
     Composed({Pg(kHeadU), Pg(kHeadU), Pg(kEpiaB), Pg(kEpiaB)}, {Pg(kHeadU), Pg(kHeadU), Pg(kHeadU), Pg(kHeadU)})},
    {2, 1, 1, MapPage(kMapU)},
    {4, 0, 0, Pair(Pg(kHeadL), Pg(kEpiaA), Pg(kHeadL), Pg(kEpiaA))},
    {4, 1, 1, MapPage(kMapL)},
    {2, 2, kLastPage, Blank1()},
    {4, 2, kLastPage, Blank1()},
    {3, 0, kLastPage, Blank1()},
    {5, 0, kLastPage, Blank1()},
};

// SMD large pages: maps in sectors 0 and 1 of four, each composed quarter with the complemented
// SmartMedia code of its own sector.
inline constexpr u8 kAllQuarters = 0x0F;
inline constexpr u8 kFirstTwo = 0x03;
constexpr Placement SmdMap(Page map) {
    return Pair(Pg(map, 0), Pg(map, 1), Pg(map), Pg(map), Code::SmartMedia, kAllQuarters);
}
constexpr Placement SmdHeaderAndEpia(Page head) {
    return Pair(Pg(head), Pg(kEpiaA), Pg(kHeadU), Pg(kHeadU), Code::SmartMedia, kAllQuarters);
}

inline constexpr PlaceRow kSmdLarge1024[] = {
    {2, 0, 0, Pair(Pg(kHeadU), kFF, Pg(kHeadU), kFF, Code::SmartMedia, kFirstTwo)},
    {2, 1, 1, SmdMap(kMapU)},
    {4, 0, 0, Pair(Pg(kHeadL), Pg(kPart), Pg(kHeadL), Pg(kPart), Code::SmartMedia, kAllQuarters)},
    {4, 1, 1, SmdMap(kMapL)},
    {2, 2, kLastPage, Blank1()},
    {4, 2, kLastPage, Blank1()},
    {3, 0, kLastPage, Blank1()},
    {5, 0, kLastPage, Blank1()},
};

inline constexpr PlaceRow kSmdLarge2048[] = {
    {2, 0, 0, SmdHeaderAndEpia(kHeadU)},
    {2, 1, 1, SmdMap(kMapU)},
    {3, 0, 0, SmdHeaderAndEpia(kHeadU2)},
    {3, 1, 1, SmdMap(kMapU)},
    {4, 0, 0, Pair(Pg(kHeadL), Pg(kPart), Pg(kHeadL), Pg(kPart), Code::SmartMedia, kAllQuarters)},
    {4, 1, 1, SmdMap(kMapL)},
    {2, 2, kLastPage, Blank1()},
    {3, 2, kLastPage, Blank1()},
    {4, 2, kLastPage, Blank1()},
    {5, 0, kLastPage, Blank1()},
};

}  // namespace gbbm::tables

namespace gbbm::tables {

// `c` on the six-block layout: the ULOCKPCH headers name the second and the first UPCB, the
// LOCKPCHD header the second LPCB, and the blocks from the RBA start join the selection.
constexpr Config SixBlocks(Config c) {
    c.up = kSixUp;
    c.down = kSixDown;
    c.head_u_names = kSecondUpcb;
    c.head_u2_names = kFirstUpcb;
    c.head_l_names = kSecondLpcb;
    c.trace_511 = true;
    c.select_rba = true;
    return c;
}

// The six-block layout with the XSRPARTI partition page and GetECC in every large-page spare.
constexpr Config SixBlockPartitions(const char* file, u8 headLNames, u8 traceBlocks) {
    Config c = SixBlocks(Config{
        .file = file,
        .read_covers_management = true,
        .serves_2048 = true,
        .small_x16_spare = SmallX16Spare::Marks,
        .large_spare = LargeSpare::MarkerAndCode,
        .trace_blocks = traceBlocks,
        .pages = {kHeadU, kPart, kHeadL, kMapU, kMapL, kPageKinds, kPageKinds},
        .small8 = Table(kSixSmall8),
        .small16 = Table(kSixSmall16),
        .large1024 = Table(kSixLarge),
        .large2048 = Table(kSixLarge),
    });
    c.head_l_names = headLNames;
    return c;
}

}  // namespace gbbm::tables
