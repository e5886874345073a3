/*
 * Simulates a NAND flash package cycle by cycle. Each selected die keeps a sequence state that
 * says what the next address or data cycle means; confirm commands load its page register or leave
 * a program or erase pending. settle() carries a pending operation out at the first access after
 * its busy time, so code that reads the array settles first. Page data mostly bypasses the state
 * machine through a lane sharing the register and position of the die, which the bus methods take
 * back before they use die state and refresh when they may have changed it.
 */
#include "sim/nand_chip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "sim/byte_order.h"
#include "sim/kernel.h"

namespace sim {

namespace {

constexpr u8 kErased = 0xFF;
// The limit is inclusive: 1024 blocks of 64 pages make exactly 65536 pages and take two row bytes,
// while 2048 such blocks take three.
constexpr u32 kPagesWithTwoRowBytes = 0x10000;
constexpr u32 kLargePageColumnBytes = 2;
constexpr u32 kSmallPageColumnBytes = 1;
constexpr u32 kMaxAddressBytes = 8;       // longer addresses are taken, the surplus ignored
constexpr u32 kSmallPageHalfBytes = 256;  // the second-half pointer of an x8 small page
constexpr u32 kFactoryBadPages = 2;       // a factory-bad block reads zero over pages 0 and 1
constexpr u32 kFeatureAddresses = 256;

// On-die ECC: each sector has 16 spare bytes, of which the chip owns bytes 8 to 15.
constexpr u32 kEccGroupBytes = 16;
constexpr u32 kEccCheckOffset = 8;
constexpr u32 kEccCheckBytes = 8;

constexpr u8 Byte(NandCmd c) { return static_cast<u8>(c); }

bool AllErased(const u8* p, std::size_t n) {
    return std::all_of(p, p + n, [](u8 b) { return b == kErased; });
}

// The chip's check bytes of one sector: its main bytes, then spare bytes 0 to 7 of its group,
// each inverted so that an erased byte counts zero. A = the sum of these values and B = the sum
// of (index + 1) x value, both modulo 2^32, stored as ~A then ~B, big-endian: an erased sector
// gives 0xFF throughout.
std::array<u8, kEccCheckBytes> SectorCheck(const u8* main, u32 main_len, const u8* spare) {
    u32 a = 0;
    u32 b = 0;
    u32 index = 0;
    auto add = [&](u8 byte) {
        // The cast cuts the promoted int back to one byte: ~0xFE is 0xFFFFFF01 as an int, but must
        // count as 1.
        const u32 v = static_cast<u8>(~byte);
        a += v;
        // The weight makes the position matter. In an otherwise erased sector, 0xFE at index 0
        // gives A = 1 and B = 1, while at index 1 it gives A = 1 and B = 2.
        b += (index + 1) * v;
        ++index;
    };
    for (u32 i = 0; i < main_len; ++i) {
        add(main[i]);
    }
    // The index runs on from the main bytes, so after 512 of them spare byte 0 has weight 513.
    // Bytes 8 to 15 are left out because the result itself goes there.
    for (u32 i = 0; i < kEccCheckOffset; ++i) {
        add(spare[i]);
    }
    a = ~a;
    b = ~b;
    return {static_cast<u8>(a >> 24), static_cast<u8>(a >> 16), static_cast<u8>(a >> 8), static_cast<u8>(a),
            static_cast<u8>(b >> 24), static_cast<u8>(b >> 16), static_cast<u8>(b >> 8), static_cast<u8>(b)};
}

// What the next address or data cycle belongs to.
enum class Seq : u8 {
    // Nothing is expected: address and data cycles are ignored.
    None,
    ReadAddress,
    ProgramAddress,
    ProgramData,
    RandomInputAddress,
    RandomOutputAddress,
    EraseAddress,
    IdAddress,
    FeatureSetAddress,
    FeatureSetData,
    FeatureGetAddress,
};

// What a read cycle answers.
enum class Output : u8 { Data, Status, Bytes };

enum class Area : u8 { Main, Otp, OtpLock };

enum class Op : u8 { None, Program, Erase };

// Small-page column pointer: the read or program starts in this part of the page.
enum class Pointer : u8 { FirstHalf, SecondHalf, Spare };

// Each die has its own register, sequence and busy time, so the dies of one package work
// independently on the shared bus.
struct Die {
    u32 index = 0;
    u32 ce_pin = 0;
    bool selected = false;

    // The array operation in progress; it takes effect when the busy time has passed, so that
    // a reset can still abort it.
    u64 busy_until = 0;
    // Set by begin_busy() under the stuck-busy fault. A reset does not clear it; a power cycle
    // does.
    bool stuck = false;
    Op pending = Op::None;
    Area op_area = Area::Main;
    u32 op_row = 0;
    bool op_ecc = false;
    // Stays for the status byte until the next accepted program or erase, a reset or a power
    // cycle.
    bool fail = false;

    Seq seq = Seq::None;
    Area area = Area::Main;
    std::array<u8, kMaxAddressBytes> addr{};
    // Counts surplus bytes too and so can pass the size of `addr`; readers must check both limits.
    u32 addr_count = 0;
    Pointer pointer = Pointer::FirstHalf;
    u32 prog_row = 0;

    Output out = Output::Data;
    std::vector<u8> reg;        // the page register, stored byte order
    u32 pos = 0;                // byte offset of the next data cycle in `reg`
    std::vector<u8> bytes_out;  // ID or feature parameters
    u32 bytes_pos = 0;

    u8 feature_addr = 0;
    std::array<u8, nand_feature::kParams> params{};
    u32 param_count = 0;
    std::array<std::array<u8, nand_feature::kParams>, kFeatureAddresses> features{};

    bool otp_open = false;             // after the entry command sequence, until a reset
    u32 entry_match = 0;               // entry command bytes seen in a row
    std::vector<std::vector<u8>> otp;  // empty = erased
    bool otp_locked = false;
};

// The bytes of the pages that are not erased, in slots of a few large chunks: no allocation per
// page, and no bookkeeping beyond one slot number per page of the device.
class PageStore {
public:
    static constexpr u32 kNone = 0xFFFFFFFFU;

    PageStore(u32 pages, u32 page_bytes) : m_slot(pages, kNone), m_page_bytes(page_bytes) {
        // An upper bound on the chunks: 65536 pages need 64, and 65 are reserved. Page pointers do
        // not depend on it, as each chunk is its own allocation and stays put.
        m_chunks.reserve(pages / kChunkPages + 1);
    }

    const u8* find(u32 page) const { return m_slot[page] == kNone ? nullptr : bytes(m_slot[page]); }
    u8* find(u32 page) { return m_slot[page] == kNone ? nullptr : bytes(m_slot[page]); }
    // The page's bytes, erased ones when it held none.
    u8* make(u32 page) {
        if (m_slot[page] != kNone) {
            return bytes(m_slot[page]);
        }
        u8* b = take(page);
        std::fill(b, b + m_page_bytes, kErased);
        return b;
    }
    // A page that held none, holding the bytes `from` from now on.
    void make_from(u32 page, const u8* from) { std::copy(from, from + m_page_bytes, take(page)); }
    // The slot goes on the free list with its old bytes still in it, which is why whoever takes it
    // next must fill the whole page. Dropping a page that holds nothing does nothing.
    void drop(u32 page) {
        if (m_slot[page] != kNone) {
            m_free.push_back(m_slot[page]);
            m_slot[page] = kNone;
            --m_used;
        }
    }
    void clear() {
        std::fill(m_slot.begin(), m_slot.end(), kNone);
        m_chunks.clear();  // the capacity stays
        m_free.clear();
        m_fresh = 0;
        m_used = 0;
    }
    u32 used() const { return m_used; }
    u32 pages() const { return static_cast<u32>(m_slot.size()); }

private:
    static constexpr u32 kChunkPages = 1024;

    // A slot for a page that held none; its bytes are whatever the slot last held.
    u8* take(u32 page) {
        u32 s = 0;
        // Freed slots are used up before fresh ones, so repeated erasing and programming does not
        // make the store grow.
        if (!m_free.empty()) {
            s = m_free.back();
            m_free.pop_back();
        } else {
            // True when each slot of the existing chunks has been handed out, the first time at 0
            // with no chunk. With one chunk and m_fresh at 1024, a second is added and slot 1024
            // is its first page.
            if (m_fresh == m_chunks.size() * kChunkPages) {
                m_chunks.push_back(std::make_unique_for_overwrite<u8[]>(std::size_t{kChunkPages} * m_page_bytes));
            }
            s = m_fresh++;
        }
        m_slot[page] = s;
        ++m_used;
        return bytes(s);
    }

    // Slot 2050 lies in chunk 2 at two pages from its start. The offset is computed in size_t so
    // that large pages cannot overflow 32 bits.
    u8* bytes(u32 s) const { return m_chunks[s / kChunkPages].get() + std::size_t{s % kChunkPages} * m_page_bytes; }

    std::vector<u32> m_slot;  // per page of the device
    std::vector<std::unique_ptr<u8[]>> m_chunks;
    std::vector<u32> m_free;
    u32 m_fresh = 0;  // slots handed out so far, free ones included
    u32 m_used = 0;
    u32 m_page_bytes;
};

}  // namespace

// Holds the dies, the array and the command logic. Nothing in here knows of the lane, so the
// public methods must take it back and refresh it around these calls.
struct NandPackage::Impl {
    Impl(const NandGeometry& geometry, Kernel& kernel);

    // ---- bus ----
    [[gnu::noinline]] void write_cycle(bool cle, bool ale, u16 value);
    [[gnu::noinline]] u16 read_cycle();
    void write_die(Die& d, bool cle, bool ale, u16 value);
    u16 read_die(Die& d);
    void command(Die& d, u8 c);
    void address(Die& d, u8 a);
    void data(Die& d, u16 v);
    bool entry_sequence(Die& d, u8 c);

    // ---- command steps ----
    void read_setup(Die& d, Area area);
    void program_setup(Die& d, Area area);
    void latch_program_address(Die& d);
    void present_page(Die& d);
    void start_read(Die& d);
    void start_program(Die& d);
    void start_erase(Die& d);
    void reset(Die& d);
    void begin_busy(Die& d, u64 ns);
    // A word that does not fit whole is dropped and the position stays. On a 16-bit bus the high
    // byte comes first: 0x1234 is stored as 0x12, 0x34.
    void store_data(Die& d, u16 v) {
        const u32 pos = d.pos;
        if (pos + bus_bytes > d.reg.size()) {
            return;
        }
        u8* p = d.reg.data() + pos;
        d.pos = pos + bus_bytes;
        if (bus_bytes == 2) {
            p[0] = static_cast<u8>(v >> 8);
            p[1] = static_cast<u8>(v);
        } else {
            p[0] = static_cast<u8>(v);
        }
    }

    // The dedicated OTP sequence of some parts has no read confirm: the page is there as soon
    // as its address is.
    bool otp_read_without_confirm(const Die& d) const {
        return d.seq == Seq::ReadAddress && d.addr_count > 0 && d.area == Area::Otp && d.otp_open && !g.small_page();
    }
    // Reading past the end of the register gives erased words and leaves the position where it
    // was.
    u16 load_data(Die& d) const {
        if (d.pos + bus_bytes > d.reg.size()) {
            return erased_word;
        }
        const u8* p = d.reg.data() + d.pos;
        d.pos += bus_bytes;
        return bus_bytes == 2 ? static_cast<u16>(p[0] << 8 | p[1]) : p[0];
    }

    // store_data and load_data over a run of words: what does not fit the register is dropped,
    // or reads erased.
    void store_run(Die& d, const u16* words, u32 count) {
        // The number of whole words left in the register: with 2112 bytes, position 2108 and a
        // 16-bit bus, two fit. The inner minimum keeps the subtraction from wrapping when a column
        // address points past the end.
        const u32 fit = std::min<u32>(
            count, (static_cast<u32>(d.reg.size()) - std::min<u32>(d.pos, static_cast<u32>(d.reg.size()))) / bus_bytes);
        // The register and the words never overlap; said so, the loops vectorise.
        u8* __restrict p = d.reg.data() + d.pos;
        const u16* __restrict w = words;
        if (bus_bytes == 2) {
            for (std::size_t i = 0; i < fit; ++i) {
                const u16 be = HighByteFirst(w[i]);
                std::memcpy(p + 2 * i, &be, 2);
            }
        } else {
            for (std::size_t i = 0; i < fit; ++i) {
                p[i] = static_cast<u8>(words[i]);
            }
        }
        d.pos += fit * bus_bytes;
    }
    void load_run(Die& d, u16* words, u32 count) const {
        const u32 fit = std::min<u32>(
            count, (static_cast<u32>(d.reg.size()) - std::min<u32>(d.pos, static_cast<u32>(d.reg.size()))) / bus_bytes);
        const u8* __restrict p = d.reg.data() + d.pos;
        u16* __restrict w = words;
        if (bus_bytes == 2) {
            for (std::size_t i = 0; i < fit; ++i) {
                u16 be = 0;
                std::memcpy(&be, p + 2 * i, 2);
                w[i] = HighByteFirst(be);
            }
        } else {
            for (std::size_t i = 0; i < fit; ++i) {
                words[i] = p[i];
            }
        }
        d.pos += fit * bus_bytes;
        // The caller gets all the words asked for; those beyond the register read as erased.
        std::fill(words + fit, words + count, erased_word);
    }

    // ---- array ----
    // Every access settles first: an operation whose busy time has passed takes effect.
    void settle(Die& d) {
        if (d.pending != Op::None && !busy_now(d)) {
            commit(d);
        }
    }
    void settle_all();
    void commit(Die& d);
    void commit_main_program(Die& d);
    void commit_otp_program(Die& d);
    void commit_erase(Die& d);
    void visible_page(u32 page_index, u8* out) const;
    void load_register(Die& d, Area area, u32 row);
    void apply_flips(u32 page_index, u8* out) const;

    // ---- decoding ----
    Area page_area(const Die& d) const;
    Area program_area(const Die& d) const;
    u32 column_offset(const Die& d) const;
    u32 row(const Die& d, bool row_only) const;
    // Dies follow one another in the package-wide numbering: with 65536 pages per die, row 5 of
    // die 1 is page 65541.
    u32 package_page(const Die& d, u32 die_row) const { return d.index * pages_per_die + die_row; }
    bool busy_now(const Die& d) const { return d.stuck || clock.now_ns() < d.busy_until; }
    bool ecc_on(const Die& d) const {
        return (d.features[nand_feature::kArrayMode][0] & nand_feature::kArrayModeEcc) != 0;
    }
    u8 status(const Die& d) const;
    // The first test must come first, as the unsigned difference would wrap for pages below the
    // OTP area.
    bool otp_data_page(u32 page) const { return page >= g.otp_first_page && page - g.otp_first_page < g.otp_pages; }

    NandGeometry g;
    Kernel& clock;
    u32 bus_bytes;
    u32 column_bytes;
    u32 row_bytes;
    u32 pages_per_die;
    u32 total_pages;
    u16 erased_word;
    std::vector<Die> dies;
    Die* only = nullptr;            // the die of a one-die package
    PageStore pages;                // by package-wide page index
    std::vector<bool> programmed;   // per page: written since the last erase
    std::vector<bool> factory_bad;  // per block
    bool wp_high = true;
    NandFaults faults;
    NandMisuse misuse;
};

NandPackage::Impl::Impl(const NandGeometry& geometry, Kernel& kernel)
    : g(geometry),
      clock(kernel),
      bus_bytes(geometry.bus_width / 8),
      column_bytes(geometry.small_page() ? kSmallPageColumnBytes : kLargePageColumnBytes),
      row_bytes(geometry.blocks_per_die * geometry.pages_per_block > kPagesWithTwoRowBytes ? 3 : 2),
      pages_per_die(geometry.blocks_per_die * geometry.pages_per_block),
      total_pages(pages_per_die * geometry.dies),
      erased_word(geometry.bus_width == 16 ? 0xFFFF : kErased),
      pages(total_pages, geometry.page_bytes()),
      programmed(total_pages, false),
      factory_bad(geometry.total_blocks(), false) {
    dies.resize(g.dies);
    for (u32 i = 0; i < g.dies; ++i) {
        Die& d = dies[i];
        d.index = i;
        // A die without a pin in the geometry gets an all-ones number, so that set_pin() does not
        // select it for an ordinary pin.
        d.ce_pin = i < g.ce_pins.size() ? g.ce_pins[i] : ~0U;
        d.reg.assign(g.page_bytes(), kErased);
        d.otp.resize(g.otp_pages);
    }
    // Pointers into `dies` are held from here on, by this field and by the lane, so the vector
    // must not be resized any more.
    only = dies.size() == 1 ? &dies[0] : nullptr;
}

// ---- the bus ---------------------------------------------------------------------------------

void NandPackage::Impl::write_die(Die& d, bool cle, bool ale, u16 value) {
    // Settling comes before the busy check, so that a command arriving after the busy time finds
    // the result already in the array.
    settle(d);
    const u8 low = static_cast<u8>(value);
    // A busy die takes just a status read or a reset. Other cycles, addresses and data included,
    // are counted and dropped.
    if (busy_now(d) && !(cle && (low == Byte(NandCmd::ReadStatus) || low == Byte(NandCmd::Reset)))) {
        ++misuse.cycles_while_busy;
        return;
    }
    if (cle) {
        command(d, low);
        return;
    }
    // The bytes of the OTP entry sequence must be consecutive commands, so an address or data
    // cycle starts the match over.
    d.entry_match = 0;
    if (ale) {
        address(d, low);
    } else {
        data(d, value);
    }
}

u16 NandPackage::Impl::read_die(Die& d) {
    settle(d);
    // Checked ahead of the busy test, because polling the status is how a host sees the busy time
    // end.
    if (d.out == Output::Status) {
        return status(d);
    }
    if (busy_now(d)) {
        ++misuse.cycles_while_busy;
        return 0;
    }
    if (d.out == Output::Bytes) {
        // Past the last ID or feature byte the die answers zero.
        const u16 v = d.bytes_pos < d.bytes_out.size() ? d.bytes_out[d.bytes_pos] : 0;
        ++d.bytes_pos;
        return v;
    }
    // On this path no confirm command has loaded the register, so the first read cycle does.
    // present_page() clears the sequence, and later cycles read on from there.
    if (otp_read_without_confirm(d)) {
        present_page(d);
    }
    return load_data(d);
}

// Answers true when `c` completes the OTP entry sequence; such a byte has no meaning of its own.
bool NandPackage::Impl::entry_sequence(Die& d, u8 c) {
    const std::vector<u8>& entry = g.otp_entry;
    if (entry.empty()) {
        return false;
    }
    // The index stays in range because a completed match sets it back to 0. Bytes before the last
    // still act as ordinary commands: of a three-byte entry, the first two are executed as well
    // and the third is swallowed.
    if (c == entry[d.entry_match]) {
        if (++d.entry_match == entry.size()) {
            d.entry_match = 0;
            d.otp_open = true;
            d.seq = Seq::None;
            return true;
        }
        return false;
    }
    // The byte that breaks a match can itself be the first of a new attempt.
    d.entry_match = c == entry[0] ? 1 : 0;
    return false;
}

void NandPackage::Impl::command(Die& d, u8 c) {
    if (entry_sequence(d, c)) {
        return;
    }
    const bool small = g.small_page();
    switch (static_cast<NandCmd>(c)) {
        case NandCmd::Reset:
            reset(d);
            return;
        case NandCmd::ReadStatus:
            // The register and its position are kept, so a read command without an address can go
            // back to the data after a status poll.
            d.out = Output::Status;
            d.seq = Seq::None;
            return;
        case NandCmd::Read:
            // Also the return from status to data output, where no address follows.
            d.pointer = Pointer::FirstHalf;
            read_setup(d, page_area(d));
            return;
        case NandCmd::ReadSecondHalf:
            if (small) {
                // On a 16-bit bus one column byte already reaches all 256 words of the 512 main
                // bytes, so the second half needs no pointer of its own.
                d.pointer = bus_bytes == 1 ? Pointer::SecondHalf : Pointer::FirstHalf;
                read_setup(d, page_area(d));
                return;
            }
            break;
        case NandCmd::ReadSpare:
            if (small) {
                d.pointer = Pointer::Spare;
                read_setup(d, page_area(d));
                return;
            }
            break;
        case NandCmd::OtpRead:
            read_setup(d, Area::Otp);
            return;
        case NandCmd::ReadConfirm:
            // Without a fresh address (the engine repeats it after the closing 00h) the page
            // register simply stays on output.
            if (!small && d.seq == Seq::ReadAddress && d.addr_count > 0) {
                // Large pages start the read here; small pages have no confirm and start it in
                // address() with the last address byte.
                start_read(d);
            }
            return;
        case NandCmd::RandomOutput:
            if (!small) {
                d.seq = Seq::RandomOutputAddress;
                d.addr_count = 0;
                return;
            }
            break;
        case NandCmd::RandomOutputConfirm:
            if (d.seq == Seq::RandomOutputAddress && d.addr_count > 0) {
                // Only the position moves. The register is not loaded again, so the jump costs no
                // busy time.
                d.pos = column_offset(d);
                d.out = Output::Data;
            }
            d.seq = Seq::None;
            return;
        case NandCmd::Program:
            program_setup(d, program_area(d));
            return;
        case NandCmd::OtpProgram:
            program_setup(d, Area::Otp);
            return;
        case NandCmd::OtpProtect:
            program_setup(d, Area::OtpLock);
            return;
        case NandCmd::RandomInput:
            if (d.seq == Seq::ProgramAddress || d.seq == Seq::ProgramData) {
                // The new column is about to overwrite the address bytes. If no data has come yet,
                // the page address has not been latched and would be lost.
                if (d.seq == Seq::ProgramAddress) {
                    latch_program_address(d);
                }
                d.seq = Seq::RandomInputAddress;
                d.addr_count = 0;
                return;
            }
            break;
        case NandCmd::ProgramConfirm:
            // A confirm straight after the address, with no data, still has to latch the row. It
            // then programs a register that is all 0xFF.
            if (d.seq == Seq::ProgramAddress && d.addr_count > 0) {
                latch_program_address(d);
                d.seq = Seq::ProgramData;
            }
            if (d.seq == Seq::ProgramData || d.seq == Seq::RandomInputAddress) {
                start_program(d);
                return;
            }
            break;
        case NandCmd::Erase:
            d.seq = Seq::EraseAddress;
            d.area = page_area(d);
            d.addr_count = 0;
            return;
        case NandCmd::EraseConfirm:
            if (d.seq == Seq::EraseAddress && d.addr_count > 0) {
                start_erase(d);
                return;
            }
            break;
        case NandCmd::ReadId:
            d.seq = Seq::IdAddress;
            return;
        case NandCmd::SetFeatures:
            d.seq = Seq::FeatureSetAddress;
            return;
        case NandCmd::GetFeatures:
            d.seq = Seq::FeatureGetAddress;
            return;
        default:
            break;
    }
    // Unknown commands and known ones out of place end up here. The sequence is dropped, so the
    // address and data cycles that follow have no effect until a new command sets one up.
    d.seq = Seq::None;
}

void NandPackage::Impl::address(Die& d, u8 a) {
    switch (d.seq) {
        case Seq::ReadAddress:
        case Seq::ProgramAddress:
        case Seq::RandomInputAddress:
        case Seq::RandomOutputAddress:
        case Seq::EraseAddress:
            if (d.addr_count < kMaxAddressBytes) {
                d.addr[d.addr_count] = a;
            }
            ++d.addr_count;
            // The last expected byte starts the read: the third with one column and two row bytes,
            // the fourth with three row bytes.
            if (d.seq == Seq::ReadAddress && g.small_page() && d.addr_count == column_bytes + row_bytes) {
                start_read(d);
            }
            return;
        case Seq::IdAddress: {
            const std::vector<u8>& id = faults.wrong_id.empty() ? g.id : faults.wrong_id;
            // Another address than the ID's leaves the output empty, which read_die() answers with
            // zeros.
            d.bytes_out = a == nand_feature::kIdAddress ? id : std::vector<u8>{};
            d.bytes_pos = 0;
            d.out = Output::Bytes;
            d.seq = Seq::None;
            return;
        }
        case Seq::FeatureSetAddress:
            d.feature_addr = a;
            d.param_count = 0;
            d.seq = Seq::FeatureSetData;
            return;
        case Seq::FeatureGetAddress:
            // Answers a copy of the parameters, so a later change to the features does not alter
            // what is being read out.
            d.bytes_out.assign(d.features[a].begin(), d.features[a].end());
            d.bytes_pos = 0;
            d.out = Output::Bytes;
            d.seq = Seq::None;
            return;
        default:
            return;
    }
}

void NandPackage::Impl::data(Die& d, u16 v) {
    switch (d.seq) {
        case Seq::ProgramAddress:
            // The first data cycle ends the address phase: row and column are fixed before the
            // word is stored.
            latch_program_address(d);
            d.seq = Seq::ProgramData;
            store_data(d, v);
            return;
        case Seq::RandomInputAddress:
            // Just the column changes here; the row latched earlier still names the page to
            // program.
            d.pos = column_offset(d);
            d.seq = Seq::ProgramData;
            store_data(d, v);
            return;
        case Seq::ProgramData:
            store_data(d, v);
            return;
        case Seq::FeatureSetData:
            // The parameters are gathered aside and take effect together with the last one, so an
            // interrupted sequence leaves the old feature in place. Leaving the state then also
            // keeps the index within the array.
            d.params[d.param_count++] = static_cast<u8>(v);
            if (d.param_count == nand_feature::kParams) {
                d.features[d.feature_addr] = d.params;
                d.seq = Seq::None;
            }
            return;
        default:
            return;
    }
}

// ---- command steps ---------------------------------------------------------------------------

void NandPackage::Impl::read_setup(Die& d, Area area) {
    // The register and the position are deliberately left alone, because a read command may be
    // followed by data cycles instead of an address.
    d.seq = Seq::ReadAddress;
    d.area = area;
    d.addr_count = 0;
    d.out = Output::Data;
}

void NandPackage::Impl::program_setup(Die& d, Area area) {
    d.seq = Seq::ProgramAddress;
    d.area = area;
    d.addr_count = 0;
    // Bytes the host does not send stay 0xFF, and programming 0xFF leaves the cells as they are.
    // This is what makes partial page programs work.
    std::fill(d.reg.begin(), d.reg.end(), kErased);
    d.pos = 0;
}

void NandPackage::Impl::latch_program_address(Die& d) {
    d.prog_row = row(d, false);
    d.pos = column_offset(d);
}

void NandPackage::Impl::present_page(Die& d) {
    load_register(d, d.area, row(d, false));
    d.pos = column_offset(d);
    d.out = Output::Data;
    d.seq = Seq::None;
    if (d.pointer == Pointer::SecondHalf) {
        d.pointer = Pointer::FirstHalf;  // the second-half pointer serves one command only
    }
}

void NandPackage::Impl::start_read(Die& d) {
    // The register is filled at once, but the busy time set next keeps read_die() from giving it
    // out early.
    present_page(d);
    begin_busy(d, nand_timing::kReadNs);
}

void NandPackage::Impl::start_program(Die& d) {
    d.seq = Seq::None;
    if (d.pointer == Pointer::SecondHalf) {
        d.pointer = Pointer::FirstHalf;
    }
    if (!wp_high) {
        return;  // a protected chip ignores the program; its status shows why
    }
    // A program accepted here clears the failure of the previous one. One refused by write
    // protection returns above and leaves the old result and the busy time untouched.
    d.fail = false;
    d.pending = Op::Program;
    d.op_area = d.area;
    d.op_row = d.prog_row;
    d.op_ecc = ecc_on(d);
    // Misuse is only recorded; the operation goes ahead regardless. The programmed flag is set at
    // commit, so a program aborted by a reset does not make the next one count as a second.
    if (d.area == Area::Main) {
        const u32 p = package_page(d, d.op_row);
        const u32 block = p / g.pages_per_block;
        if (programmed[p]) {
            misuse.programmed_twice.emplace_back(block, p % g.pages_per_block);
        }
        if (factory_bad[block]) {
            misuse.bad_block_programmed.push_back(block);
        }
    }
    begin_busy(d, nand_timing::kProgramNs);
}

void NandPackage::Impl::start_erase(Die& d) {
    d.seq = Seq::None;
    if (!wp_high) {
        return;
    }
    d.fail = false;
    d.pending = Op::Erase;
    d.op_area = d.area;
    // An erase address has row bytes alone, so decoding starts at the first byte. Any page of the
    // block will do, as commit_erase() rounds down.
    d.op_row = row(d, true);
    if (d.area == Area::Main) {
        const u32 block = package_page(d, d.op_row) / g.pages_per_block;
        if (factory_bad[block]) {
            misuse.bad_block_erased.push_back(block);
        }
    }
    begin_busy(d, nand_timing::kEraseNs);
}

void NandPackage::Impl::reset(Die& d) {
    // Forgetting the pending operation is the abort: the array has not been touched yet and stays
    // as it was. Features and the OTP lock survive a reset.
    d.pending = Op::None;
    d.fail = false;
    d.seq = Seq::None;
    d.out = Output::Data;
    d.pointer = Pointer::FirstHalf;
    d.otp_open = false;
    d.entry_match = 0;
    begin_busy(d, nand_timing::kResetNs);
}

void NandPackage::Impl::begin_busy(Die& d, u64 ns) {
    // This replaces the current busy time instead of adding to it, so a reset during an erase ends
    // the wait after the reset time.
    d.busy_until = clock.now_ns() + ns;
    if (faults.stuck_busy) {
        d.stuck = true;
    }
}

// ---- the array -------------------------------------------------------------------------------

void NandPackage::Impl::settle_all() {
    for (Die& d : dies) {
        settle(d);
    }
}

void NandPackage::Impl::commit(Die& d) {
    const Op op = d.pending;
    // Cleared before the work is done, so an operation takes effect once, whatever its outcome.
    d.pending = Op::None;
    if (op == Op::Program) {
        if (d.op_area == Area::Main) {
            commit_main_program(d);
        } else {
            commit_otp_program(d);
        }
    } else if (op == Op::Erase) {
        if (d.op_area == Area::Main) {
            commit_erase(d);
        } else {
            d.fail = true;  // the OTP area cannot be erased
        }
    }
}

void NandPackage::Impl::commit_main_program(Die& d) {
    const u32 p = package_page(d, d.op_row);
    const u32 block = p / g.pages_per_block;
    // An injected failure leaves the page's bytes and its programmed flag unchanged; the status
    // byte alone shows it.
    if (faults.fail_program.count({block, p % g.pages_per_block}) != 0) {
        d.fail = true;
        return;
    }
    programmed[p] = true;
    const bool fresh = pages.find(p) == nullptr;
    // The quick path needs no merge with old bytes. A register that is all 0xFF takes no slot,
    // though the page counts as programmed.
    if (fresh && !d.op_ecc) {
        // Over an erased page, programming stores the register as it is.
        if (!AllErased(d.reg.data(), d.reg.size())) {
            pages.make_from(p, d.reg.data());
        }
        return;
    }
    u8* s = pages.make(p);
    // Bytes 8-15 of each group belong to the chip: the caller's data there is dropped, and the
    // check bytes, like any programmed byte, can only clear bits of what was there.
    const u32 groups = d.op_ecc ? g.spare_bytes / kEccGroupBytes : 0;
    // The old check bytes are saved now, because the loop below mixes the caller's data into their
    // places.
    std::vector<u8> old_check(std::size_t{groups} * kEccCheckBytes);
    for (u32 k = 0; k < groups; ++k) {
        const u8* check = s + g.main_bytes + k * kEccGroupBytes + kEccCheckOffset;
        std::copy(check, check + kEccCheckBytes, old_check.begin() + k * kEccCheckBytes);
    }
    const u8* reg = d.reg.data();
    u8 all = kErased;
    for (u32 i = 0; i < g.page_bytes(); ++i) {
        // Programming can turn a 1 into a 0 but not back: 0xF0 over 0x3C leaves 0x30.
        const u8 v = s[i] & reg[i];
        s[i] = v;
        all &= v;
    }
    if (groups == 0) {
        // The AND of the page's bytes is 0xFF only if each of them is, so the slot can be given
        // back.
        if (all == kErased) {
            pages.drop(p);
        }
        return;
    }
    for (u32 k = 0; k < groups; ++k) {
        // With 2048 main and 64 spare bytes there are four groups, each covering 512 main bytes.
        const u32 sector_bytes = g.main_bytes / groups;
        u8* group = s + g.main_bytes + k * kEccGroupBytes;
        // Computed from the merged bytes in the store, not from the register, so the code covers
        // what the page really holds after a second partial program.
        const auto check = SectorCheck(s + k * sector_bytes, sector_bytes, group);
        for (u32 i = 0; i < kEccCheckBytes; ++i) {
            group[kEccCheckOffset + i] = old_check[k * kEccCheckBytes + i] & check[i];
        }
    }
    if (AllErased(s, g.page_bytes())) {
        pages.drop(p);
    }
}

void NandPackage::Impl::commit_otp_program(Die& d) {
    // Either the protect command or a program of the lock page locks the die's OTP area; the
    // register's content plays no part. Nothing here unlocks it, not even a power cycle.
    if (d.op_area == Area::OtpLock || d.op_row == g.otp_lock_page) {
        d.otp_locked = true;
        return;
    }
    if (d.otp_locked || !otp_data_page(d.op_row)) {
        d.fail = true;
        return;
    }
    std::vector<u8>& page = d.otp[d.op_row - g.otp_first_page];
    // Memory for an OTP page is taken at its first program; until then the empty vector stands for
    // erased bytes.
    if (page.empty()) {
        page.assign(g.page_bytes(), kErased);
    }
    for (u32 i = 0; i < g.page_bytes(); ++i) {
        page[i] &= d.reg[i];
    }
}

void NandPackage::Impl::commit_erase(Die& d) {
    // Rounds to the whole block: with 64 pages per block, row 130 of die 0 erases pages 128 to
    // 191.
    const u32 block = package_page(d, d.op_row) / g.pages_per_block;
    // A failed erase keeps the old data and the programmed flags.
    if (faults.fail_erase.count(block) != 0) {
        d.fail = true;
        return;
    }
    const u32 first = block * g.pages_per_block;
    for (u32 p = first; p < first + g.pages_per_block; ++p) {
        pages.drop(p);
        programmed[p] = false;
    }
}

void NandPackage::Impl::visible_page(u32 page_index, u8* out) const {
    const u8* stored = pages.find(page_index);
    if (stored == nullptr) {
        std::fill(out, out + g.page_bytes(), kErased);
    } else {
        std::copy(stored, stored + g.page_bytes(), out);
    }
    // The zeros are laid over the view and never stored, so erasing or programming the block does
    // not make the mark go away.
    if (factory_bad[page_index / g.pages_per_block] && page_index % g.pages_per_block < kFactoryBadPages) {
        std::fill(out, out + g.page_bytes(), 0);
    }
}

void NandPackage::Impl::apply_flips(u32 page_index, u8* out) const {
    const u32 block = page_index / g.pages_per_block;
    const u32 page = page_index % g.pages_per_block;
    for (const NandFaults::Flip& f : faults.flip_bits) {
        if (f.block == block && f.page == page && f.byte < g.page_bytes()) {
            // Being an exclusive-or, the same flip listed twice cancels out. It changes the
            // register alone; the array and read_page() keep the true data.
            out[f.byte] ^= static_cast<u8>(1U << (f.bit & 7U));
        }
    }
}

void NandPackage::Impl::load_register(Die& d, Area area, u32 die_row) {
    if (area == Area::Main) {
        const u32 p = package_page(d, die_row);
        visible_page(p, d.reg.data());
        apply_flips(p, d.reg.data());
        return;
    }
    // A row outside the OTP data pages reads as erased. Bit flips are not applied to OTP pages.
    const std::vector<u8>* page = otp_data_page(die_row) ? &d.otp[die_row - g.otp_first_page] : nullptr;
    if (page == nullptr || page->empty()) {
        std::fill(d.reg.begin(), d.reg.end(), kErased);
    } else {
        std::copy(page->begin(), page->end(), d.reg.begin());
    }
}

// ---- decoding --------------------------------------------------------------------------------

Area NandPackage::Impl::page_area(const Die& d) const {
    const u8 mode = d.features[nand_feature::kArrayMode][0] & nand_feature::kArrayModeSelect;
    const bool otp_mode = mode == nand_feature::kArrayModeOtp || mode == nand_feature::kArrayModeOtpProtect;
    // Two ways lead to the OTP area: the entry command sequence, until a reset, or the array-mode
    // feature, until it is set otherwise.
    return d.otp_open || otp_mode ? Area::Otp : Area::Main;
}

Area NandPackage::Impl::program_area(const Die& d) const {
    const u8 mode = d.features[nand_feature::kArrayMode][0] & nand_feature::kArrayModeSelect;
    // In protect mode a program becomes the lock operation, while reads still go to the OTP pages
    // through page_area().
    return mode == nand_feature::kArrayModeOtpProtect ? Area::OtpLock : page_area(d);
}

u32 NandPackage::Impl::column_offset(const Die& d) const {
    u32 column = 0;
    for (u32 i = 0; i < column_bytes && i < d.addr_count && i < kMaxAddressBytes; ++i) {
        // The low byte comes first: 0x10 then 0x08 give column 0x0810, or 2064. Bytes that were
        // not sent count as zero.
        column |= u32{d.addr[i]} << (8 * i);
    }
    u32 base = 0;
    // The small-page pointer is added to the one-byte column: on an 8-bit part with 512 main
    // bytes, column 5 means byte 261 in the second half and byte 517 in the spare area.
    if (d.pointer == Pointer::SecondHalf) {
        base = kSmallPageHalfBytes;
    } else if (d.pointer == Pointer::Spare) {
        base = g.main_bytes;
    }
    return base + column * bus_bytes;
}

u32 NandPackage::Impl::row(const Die& d, bool row_only) const {
    const u32 first = row_only ? 0 : column_bytes;
    u32 r = 0;
    for (u32 i = 0; i < row_bytes && first + i < d.addr_count && first + i < kMaxAddressBytes; ++i) {
        r |= u32{d.addr[first + i]} << (8 * i);
    }
    // Rows beyond the die wrap round, which keeps later indexing in range: with 32768 pages per
    // die, row 32770 becomes row 2.
    return r % pages_per_die;
}

u8 NandPackage::Impl::status(const Die& d) const {
    // The protect bit is inverted: it is set while the write-protect pin is high and programming
    // is allowed.
    u8 s = wp_high ? nand_status::kNotProtected : 0;
    if (!busy_now(d)) {
        s |= nand_status::kReady | nand_status::kTrueReady;
    }
    if (d.fail) {
        s |= nand_status::kFail;
    }
    return s;
}

// ---- NandPackage -----------------------------------------------------------------------------

NandPackage::NandPackage(const NandGeometry& geometry, Kernel& clock) : m(std::make_unique<Impl>(geometry, clock)) {
    // The lane keeps raw pointers to the register's bytes and to the position. The register must
    // therefore keep its size and be changed only in place.
    if (Die* d = m->only) {
        set_lane_register(d->reg.data(), &d->pos, static_cast<u32>(d->reg.size()), m->bus_bytes == 2, m->erased_word,
                          clock.clock_source());
    }
    refresh_lane();
}

NandPackage::~NandPackage() { take_lane_back(); }

void NandPackage::set_pin(u32 pin, bool high) {
    take_lane_back();
    for (Die& d : m->dies) {
        // Chip enable is active low: driving the pin low selects the die. Dies that share a pin
        // are selected together.
        if (d.ce_pin == pin) {
            d.selected = !high;
        }
    }
    if (pin == m->g.wp_pin) {
        // Protection is looked at when an operation starts; lowering the pin later does not stop
        // one already pending.
        m->wp_high = high;
    }
    refresh_lane();
}

void NandPackage::write_cycle(bool cle, bool ale, u16 value) {
    take_lane_back();
    // in_from is kNever while the lane is closed and the end of the busy time while it is open, so
    // one comparison answers both questions. The quick path moves just the position and needs no
    // refresh.
    if (!cle && !ale && m->clock.now_ns() >= lane().in_from) {
        lane().store(value);
        return;
    }
    m->write_cycle(cle, ale, value);
    refresh_lane();
}

// Every cycle but page data: kept out of line, so that the quick path stays small.
void NandPackage::Impl::write_cycle(bool cle, bool ale, u16 value) {
    for (Die& d : dies) {
        if (d.selected) {
            write_die(d, cle, ale, value);
        }
    }
}

u16 NandPackage::read_cycle() {
    take_lane_back();
    if (m->clock.now_ns() >= lane().out_from) {
        return lane().load();
    }
    const u16 v = m->read_cycle();
    refresh_lane();
    return v;
}

u16 NandPackage::Impl::read_cycle() {
    // Dies selected together drive the bus against each other; a low bit wins.
    u16 v = 0xFFFF;
    bool any = false;
    for (Die& d : dies) {
        if (d.selected) {
            // Each selected die takes part in the cycle, so each one's read position moves on.
            v &= read_die(d);
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    return bus_bytes == 2 ? v : static_cast<u16>(v & kErased);
}

// Nothing in a run of data cycles moves time on, so a die that takes or gives the first word of
// the run as page data takes or gives them all.
void NandPackage::write_data(const u16* words, u32 count) {
    if (count == 0) {
        return;
    }
    // The first word also latches the address of a program.
    write_cycle(false, false, words[0]);
    // If that first word turned an address phase into a data phase, the refresh has just opened
    // the lane, and the rest can be copied in one go. An open lane also means that `only` is not
    // null.
    if (m->clock.now_ns() >= lane().in_from) {
        m->store_run(*m->only, words + 1, count - 1);
        return;
    }
    // Packages with several dies, and data that is not page data, such as feature parameters, go
    // word by word.
    for (u32 i = 1; i < count; ++i) {
        write_cycle(false, false, words[i]);
    }
}

void NandPackage::read_data(u16* words, u32 count) {
    take_lane_back();
    if (count > 0 && m->clock.now_ns() >= lane().out_from) {
        m->load_run(*m->only, words, count);
        return;
    }
    // Takes the state machine's path for status, ID and feature bytes and for busy dies. Should
    // the lane open on the way, read_cycle() uses it.
    for (u32 i = 0; i < count; ++i) {
        words[i] = read_cycle();
    }
}

bool NandPackage::ready() const {
    take_lane_back();
    for (Die& d : m->dies) {
        // Asking can itself carry out a finished program or erase, although the method is const.
        m->settle(d);
        if (m->busy_now(d)) {
            return false;
        }
    }
    return true;
}

// The lane is open to a page's data on a die that is selected, has no operation pending and is
// taking data for a program (with no part of the OTP entry sequence seen) or giving the page
// register; only a one-die package opens it.
void NandPackage::refresh_lane() {
    constexpr u64 kNever = DataLane::kNever;
    const Die* d = m->only;
    if (d == nullptr) {
        set_lane(kNever, kNever, 0);
        return;
    }
    // A stuck die gets kNever here, which closes the lane in both directions.
    const u64 busy_until = d->stuck ? kNever : d->busy_until;
    // A pending operation keeps the lane shut even after its busy time, so that the next cycle
    // goes through settle() and commits it.
    const bool open = d->selected && d->pending == Op::None;
    const bool in = open && d->seq == Seq::ProgramData && d->entry_match == 0;
    // An OTP read without confirm has to load the register on its first cycle, so that cycle must
    // not take the quick path.
    const bool out = open && d->out == Output::Data && !m->otp_read_without_confirm(*d);
    set_lane(in ? busy_until : kNever, out ? busy_until : kNever, busy_until);
}

const NandGeometry& NandPackage::geometry() const { return m->g; }

void NandPackage::mark_factory_bad(u32 block) {
    if (block < m->factory_bad.size()) {
        m->factory_bad[block] = true;
    }
}

void NandPackage::poke(u32 block, u32 page, u32 byte, u8 value) {
    const NandGeometry& g = m->g;
    if (block >= g.total_blocks() || page >= g.pages_per_block || byte >= g.page_bytes()) {
        return;
    }
    m->settle_all();
    const u32 p = block * g.pages_per_block + page;
    // Nothing would change, so no slot is taken for the page.
    if (m->pages.find(p) == nullptr && value == kErased) {
        return;
    }
    // Sets the byte outright, so unlike a program it can turn zeros back into ones. The page's
    // programmed flag is left alone.
    m->pages.make(p)[byte] = value;
}

NandFaults& NandPackage::faults() { return m->faults; }

const NandMisuse& NandPackage::misuse() const { return m->misuse; }

std::vector<u8> NandPackage::read_page(u32 block, u32 page) const {
    const NandGeometry& g = m->g;
    if (block >= g.total_blocks() || page >= g.pages_per_block) {
        return {};
    }
    m->settle_all();
    std::vector<u8> out(g.page_bytes());
    // Shows the array with the zeros of factory-bad pages but without injected bit flips, which
    // belong to reads over the bus.
    m->visible_page(block * g.pages_per_block + page, out.data());
    return out;
}

std::vector<u8> NandPackage::read_otp_page(u32 page, u32 die) const {
    if (die >= m->dies.size() || !m->otp_data_page(page)) {
        return {};
    }
    m->settle_all();
    const std::vector<u8>& stored = m->dies[die].otp[page - m->g.otp_first_page];
    return stored.empty() ? std::vector<u8>(m->g.page_bytes(), kErased) : stored;
}

bool NandPackage::otp_locked(u32 die) const {
    m->settle_all();
    return die < m->dies.size() && m->dies[die].otp_locked;
}

bool NandPackage::page_erased(u32 block, u32 page) const {
    const std::vector<u8> bytes = read_page(block, page);
    // A page out of range gives an empty vector and counts as not erased.
    return !bytes.empty() && AllErased(bytes.data(), bytes.size());
}

std::vector<u8> NandPackage::dump() const {
    m->settle_all();
    const u32 page_bytes = m->g.page_bytes();
    std::vector<u8> image(std::size_t{m->total_pages} * page_bytes, kErased);
    for (u32 p = 0; p < m->pages.pages(); ++p) {
        if (const u8* bytes = m->pages.find(p)) {
            std::copy(bytes, bytes + page_bytes, image.begin() + std::size_t{p} * page_bytes);
        }
    }
    // Done apart from the loop above, because bad pages without stored bytes were skipped there
    // and still have to read as zero.
    for (u32 block = 0; block < m->factory_bad.size(); ++block) {
        if (!m->factory_bad[block]) {
            continue;
        }
        for (u32 page = 0; page < kFactoryBadPages && page < m->g.pages_per_block; ++page) {
            m->visible_page(block * m->g.pages_per_block + page,
                            image.data() + std::size_t{block * m->g.pages_per_block + page} * page_bytes);
        }
    }
    return image;
}

bool NandPackage::load(const std::vector<u8>& image) {
    const u32 page_bytes = m->g.page_bytes();
    // The size must match exactly, main and spare bytes of each page together; otherwise nothing
    // is changed.
    if (image.size() != std::size_t{m->total_pages} * page_bytes) {
        return false;
    }
    // A finished operation commits now, into the contents about to be replaced, and not later over
    // the new image.
    m->settle_all();
    m->pages.clear();
    for (u32 p = 0; p < m->total_pages; ++p) {
        const u8* src = image.data() + std::size_t{p} * page_bytes;
        const bool erased = AllErased(src, page_bytes);
        // An image does not tell a page programmed with all 0xFF from an erased one; both count as
        // not programmed.
        m->programmed[p] = !erased;
        if (!erased) {
            std::copy(src, src + page_bytes, m->pages.make(p));
        }
    }
    return true;
}

void NandPackage::power_cycle() {
    take_lane_back();
    for (Die& d : m->dies) {
        // A pending operation is lost without effect. The array, the OTP pages, their lock and the
        // factory marks survive, and so do the pin levels, which are set from outside.
        d.pending = Op::None;
        d.busy_until = 0;
        d.stuck = false;
        d.fail = false;
        d.seq = Seq::None;
        d.out = Output::Data;
        d.pointer = Pointer::FirstHalf;
        d.otp_open = false;
        d.entry_match = 0;
        d.features = {};
        std::fill(d.reg.begin(), d.reg.end(), kErased);
    }
    refresh_lane();
}

u64 NandPackage::stored_bytes() const {
    // Counts whole pages in use, not the chunks allocated for them, so erasing a programmed block
    // lowers the figure.
    u64 total = u64{m->pages.used()} * m->g.page_bytes();
    for (const Die& d : m->dies) {
        for (const std::vector<u8>& page : d.otp) {
            total += page.size();
        }
    }
    return total;
}

}  // namespace sim
