// The simulated NAND package, driven cycle by cycle through its bus as the controller drives it.
#include "sim/nand_chip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/kernel.h"

namespace test {
namespace {

using sim::NandCmd;
using sim::NandGeometry;
namespace status = sim::nand_status;
namespace timing = sim::nand_timing;

// Each helper cycle moves the kernel clock on by this much before it touches the bus, so a test
// that aims at a point in time must count its cycles: one status() call costs two of them, 120 ns.
constexpr u64 kCycleNs = 60;  // bus time of one cycle, about what the controller spends
// The pin Chip selects in its constructor, so a geometry handed to Chip must list it in ce_pins or
// the die stays deselected.
constexpr u32 kCe0 = 0x08;
constexpr u32 kCe1 = 0xE2;
constexpr u32 kWp = 0x0C;
constexpr u8 kStatusGood = status::kNotProtected | status::kReady | status::kTrueReady;  // 0xE0
constexpr u8 kStatusFailed = kStatusGood | status::kFail;                                // 0xE1

// Geometries kept small so that dumps stay small; the address byte counts follow from the page
// count of a die: up to 65536 pages take two row bytes.
NandGeometry LargeX16(u32 blocks = 16) {
    // The default geometry is already the large x16 one; the other builders change fields of it.
    // It has 64 pages per block, so the 16 blocks used here make 1024 rows, which fit in two row
    // bytes.
    NandGeometry g;
    g.blocks_per_die = blocks;
    return g;
}
NandGeometry LargeX8(u32 blocks = 16) {
    NandGeometry g = LargeX16(blocks);
    g.bus_width = 8;
    return g;
}
NandGeometry SmallX8(u32 blocks = 16) {
    // A page is 512 + 16 = 528 bytes. With 32 pages per block, 16 blocks make 512 rows and 4096
    // blocks make 131072, enough to need a third row byte.
    NandGeometry g;
    g.bus_width = 8;
    g.main_bytes = 512;
    g.spare_bytes = 16;
    g.pages_per_block = 32;
    g.blocks_per_die = blocks;
    return g;
}
NandGeometry SmallX16(u32 blocks = 16) {
    // The page still holds 528 bytes; only the bus view changes, to 264 words, so columns count
    // words here.
    NandGeometry g = SmallX8(blocks);
    g.bus_width = 16;
    return g;
}

// A page image, bytes in stored order (x16 words high byte first).
std::vector<u8> Pattern(const NandGeometry& g, u32 seed) {
    std::vector<u8> bytes(g.page_bytes());
    for (u32 i = 0; i < bytes.size(); ++i) {
        // The step of 7 is odd, so the byte value runs through all 256 values before it repeats,
        // and a shifted or swapped byte shows. The seed adds a constant: seed 1 starts at 14, seed
        // 2 at 27, so images of the small seeds used here differ in each position.
        bytes[i] = static_cast<u8>(i * 7 + seed * 13 + 1);
    }
    return bytes;
}

// One package on a bus, with the cycles the engine would send.
class Chip {
public:
    // Selects the first die at once, so a test can send commands without touching pins.
    explicit Chip(const NandGeometry& g) : pkg(g, kernel) { select(kCe0); }

    // Chip enable is active low: the pin equal to `ce` is driven low and the others high. A value
    // that matches no pin, such as 0, therefore deselects the whole package.
    void select(u32 ce) {
        for (u32 pin : pkg.geometry().ce_pins) {
            pkg.set_pin(pin, pin != ce);
        }
    }
    void cmd(NandCmd c) { cmd_byte(static_cast<u8>(c)); }
    // Takes a raw byte for command sequences that are written out as numbers, such as the OTP
    // entry bytes.
    void cmd_byte(u8 c) { cycle(true, false, c); }
    void addr(u8 a) { cycle(false, true, a); }
    void data(u16 v) { cycle(false, false, v); }
    // Time passes first and the bus is sampled after, so the value shows the die as it is at the
    // end of the cycle.
    u16 read() {
        kernel.advance_ns(kCycleNs);
        return pkg.read_cycle();
    }
    // Leaves the die in status output: later reads give the status again until a read command
    // switches back to data.
    u8 status() {
        cmd(NandCmd::ReadStatus);
        return static_cast<u8>(read());
    }
    void wait(u64 ns) { kernel.advance_ns(ns); }
    // Polls as the engine does, at most `polls` times; answers the last status.
    u8 wait_ready(u32 polls = 1000) {
        // One command serves all polls, since the die stays in status output. The default 1000
        // polls span 60000 ns; a die still busy after that, or one not selected, gives its last
        // status without the ready bit instead of hanging the test.
        cmd(NandCmd::ReadStatus);
        u8 s = 0;
        // The work is in the condition: it stores the status before testing it, so `s` holds the
        // value that ended the loop. With `polls` at 0 nothing is read and the answer is 0.
        for (u32 i = 0; i < polls && ((s = static_cast<u8>(read())) & status::kReady) == 0; ++i) {
        }
        return s;
    }

    bool wide() const { return pkg.geometry().bus_width == 16; }
    bool small() const { return pkg.geometry().small_page(); }
    // Counts the rows of one die, not of the package, because chip enable picks the die. 1024
    // blocks of 64 pages are exactly 65536 rows and still take two bytes; 4096 blocks take three.
    u32 row_bytes() const {
        const NandGeometry& g = pkg.geometry();
        return g.blocks_per_die * g.pages_per_block > 0x10000 ? 3 : 2;
    }
    // The block is relative to the selected die. Block 5, page 2 with 64 pages per block is row
    // 322.
    u32 row_of(u32 die_block, u32 page) const { return die_block * pkg.geometry().pages_per_block + page; }

    // The column is in bus units: bytes on x8, words on x16. A small page gets a single column
    // byte, so anything above 255 is cut off; its upper half and spare area are reached through
    // the pointer commands instead.
    void address(u32 column, u32 row) {
        addr(static_cast<u8>(column));
        if (!small()) {
            addr(static_cast<u8>(column >> 8));
        }
        row_address(row);
    }
    // Sends the low byte first: row 322 = 0x142 goes out as 0x42, 0x01. An erase uses this alone,
    // as it takes no column.
    void row_address(u32 row) {
        for (u32 i = 0; i < row_bytes(); ++i) {
            addr(static_cast<u8>(row >> (8 * i)));
        }
    }
    // Bytes as bus words: one byte per cycle on x8, two (high first) on x16.
    void send(const std::vector<u8>& bytes) {
        // The bound i + step <= size drops an odd last byte on x16, as half a word cannot be sent.
        const u32 step = wide() ? 2 : 1;
        for (u32 i = 0; i + step <= bytes.size(); i += step) {
            data(wide() ? static_cast<u16>(bytes[i] << 8 | bytes[i + 1]) : bytes[i]);
        }
    }
    std::vector<u8> receive(u32 bytes) {
        // On x16 each read adds two bytes, so an odd count comes back one byte longer than asked.
        std::vector<u8> out;
        while (out.size() < bytes) {
            const u16 v = read();
            if (wide()) {
                out.push_back(static_cast<u8>(v >> 8));
            }
            out.push_back(static_cast<u8>(v));
        }
        return out;
    }

    // Answers the final status, where the fail bit tells the outcome, and leaves the die in status
    // output. `column` is in bus units, while `bytes` is in stored order.
    u8 program(u32 block, u32 page, const std::vector<u8>& bytes, u32 column = 0) {
        cmd(NandCmd::Program);
        address(column, row_of(block, page));
        send(bytes);
        cmd(NandCmd::ProgramConfirm);
        return wait_ready();
    }
    // Addresses the block through the row of its first page and answers the final status, as
    // program does.
    u8 erase(u32 block) {
        cmd(NandCmd::Erase);
        row_address(row_of(block, 0));
        cmd(NandCmd::EraseConfirm);
        return wait_ready();
    }
    // A page read in the form the page size asks for; answers `bytes` bytes from `column`.
    std::vector<u8> read_page(u32 block, u32 page, u32 bytes, u32 column = 0, NandCmd pointer = NandCmd::Read) {
        // `pointer` also picks the area of a small page, so the same command is sent before the
        // address and again after the wait. With `bytes` at 0 the die is left in data output at
        // `column`, and a test can then take raw words with read().
        cmd(pointer);
        address(column, row_of(block, page));
        // A small page starts its array read on the last address byte, so a confirm would fall
        // into the busy time and count as misuse.
        if (!small()) {
            cmd(NandCmd::ReadConfirm);
        }
        wait_ready();
        cmd(pointer);  // back from status to data output
        return receive(bytes);
    }
    std::vector<u8> read_page(u32 block, u32 page) { return read_page(block, page, pkg.geometry().page_bytes()); }
    void reset() {
        cmd(NandCmd::Reset);
        wait_ready();
    }
    // Only the first of the four parameters carries a value. There is no wait afterwards, because
    // feature commands take no busy time.
    void set_feature(u8 address, u8 p1) {
        cmd(NandCmd::SetFeatures);
        addr(address);
        for (u8 v : {p1, u8{0}, u8{0}, u8{0}}) {
            data(v);
        }
    }
    // Reads the parameters one per cycle from the low byte, on x16 as well.
    std::vector<u8> get_feature(u8 address) {
        cmd(NandCmd::GetFeatures);
        addr(address);
        std::vector<u8> out;
        for (u32 i = 0; i < sim::nand_feature::kParams; ++i) {
            out.push_back(static_cast<u8>(read()));
        }
        return out;
    }
    // The ID travels on the low eight lines even on a 16-bit bus, so each cycle yields one byte
    // and the upper half must be zero.
    std::vector<u8> read_id(u32 n) {
        cmd(NandCmd::ReadId);
        addr(sim::nand_feature::kIdAddress);
        std::vector<u8> out;
        for (u32 i = 0; i < n; ++i) {
            const u16 v = read();
            EXPECT_EQ(v >> 8, 0) << "ID byte " << i << " has an upper byte";
            out.push_back(static_cast<u8>(v));
        }
        return out;
    }
    // The number of cycles the package ignored because the die was busy. Tests that expect 0 use
    // it to prove that their helpers waited where they had to.
    u32 busy_misuse() const { return pkg.misuse().cycles_while_busy; }

    // Declared before pkg on purpose: members are built in this order, and pkg is constructed with
    // the kernel.
    sim::Kernel kernel;
    sim::NandPackage pkg;

private:
    // The clock moves before the write, so right after a confirm command now_ns() is the moment
    // the busy time began. BusyTimesAndStatusWhileBusy relies on that.
    void cycle(bool cle, bool ale, u16 v) {
        kernel.advance_ns(kCycleNs);
        pkg.write_cycle(cle, ale, v);
    }
};

// The image of a page that was never programmed, or whose block was erased.
std::vector<u8> Erased(const NandGeometry& g) { return std::vector<u8>(g.page_bytes(), 0xFF); }

// ---- identification and bus basics -----------------------------------------------------------

TEST(NandChip, ReadIdOnBothBusWidths) {
    for (const NandGeometry& g : {LargeX8(), LargeX16()}) {
        Chip chip(g);
        EXPECT_EQ(chip.read_id(7), (std::vector<u8>{0x2C, 0xCC, 0x90, 0x15, 0x54, 0x00, 0x00}));
        // The fault replaces the ID as a whole: bytes past its two entries read 0x00, not the
        // normal ones.
        chip.pkg.faults().wrong_id = {0xEC, 0xDA};
        EXPECT_EQ(chip.read_id(3), (std::vector<u8>{0xEC, 0xDA, 0x00}));
    }
}

TEST(NandChip, DeselectedChipIgnoresEveryCycle) {
    Chip chip(LargeX16());
    chip.select(0);  // no die selected
    // A deselected die reads 0, which has no ready bit, so this call uses up all its polls. Its
    // answer is ignored; what counts is that the page stays erased.
    chip.program(0, 0, Pattern(chip.pkg.geometry(), 1));
    chip.cmd(NandCmd::ReadId);
    chip.addr(0);
    EXPECT_EQ(chip.read(), 0);
    EXPECT_TRUE(chip.pkg.page_erased(0, 0));
    chip.select(kCe0);
    EXPECT_EQ(chip.status(), kStatusGood) << "the chip never went busy";
}

// ---- program, read, erase --------------------------------------------------------------------

TEST(NandChip, ProgramAndReadBackEveryPageForm) {
    for (const NandGeometry& g : {LargeX8(), LargeX16(), SmallX8(), SmallX16()}) {
        SCOPED_TRACE(testing::Message() << "x" << g.bus_width << " main " << g.main_bytes);
        Chip chip(g);
        const std::vector<u8> bytes = Pattern(g, 3);
        EXPECT_EQ(chip.program(5, 2, bytes), kStatusGood);
        // Checked twice: straight from the store, then over the bus. A mistake made the same way
        // in both the write and the read path would cancel out in the bus check alone.
        EXPECT_EQ(chip.pkg.read_page(5, 2), bytes);
        EXPECT_EQ(chip.read_page(5, 2), bytes);
        EXPECT_TRUE(chip.pkg.page_erased(5, 1));
        EXPECT_TRUE(chip.pkg.page_erased(5, 3));
        // Storage is kept only for what was written: erased neighbours add nothing to the count.
        EXPECT_EQ(chip.pkg.stored_bytes(), g.page_bytes());
    }
}

TEST(NandChip, X16WordsAreStoredHighByteFirst) {
    Chip chip(LargeX16());
    chip.cmd(NandCmd::Program);
    chip.address(0, chip.row_of(1, 0));
    chip.data(0x1234);
    chip.data(0xABCD);
    chip.cmd(NandCmd::ProgramConfirm);
    chip.wait_ready();
    const std::vector<u8> page = chip.pkg.read_page(1, 0);
    EXPECT_EQ((std::vector<u8>(page.begin(), page.begin() + 5)), (std::vector<u8>{0x12, 0x34, 0xAB, 0xCD, 0xFF}));
    // Asks for no bytes, which only sets up the data output, so that the next two reads show whole
    // bus words.
    chip.read_page(1, 0, 0);
    EXPECT_EQ(chip.read(), 0x1234);
    EXPECT_EQ(chip.read(), 0xABCD);
}

TEST(NandChip, ProgrammingOnlyClearsBitsAndASecondProgramIsRecorded) {
    Chip chip(LargeX8());
    const NandGeometry& g = chip.pkg.geometry();
    std::vector<u8> first = Erased(g), second = Erased(g);
    // The two images combine as an AND: 0xF0 & 0x0F = 0x00, 0x3C & 0xFF = 0x3C, 0xFF & 0x00 =
    // 0x00. Byte 3 is 0xFF in both and stays so.
    first[0] = 0xF0;
    first[1] = 0x3C;
    second[0] = 0x0F;
    second[2] = 0x00;
    chip.program(2, 7, first);
    EXPECT_TRUE(chip.pkg.misuse().programmed_twice.empty());
    chip.program(2, 7, second);
    const std::vector<u8> page = chip.pkg.read_page(2, 7);
    EXPECT_EQ((std::vector<u8>(page.begin(), page.begin() + 4)), (std::vector<u8>{0x00, 0x3C, 0x00, 0xFF}));
    EXPECT_EQ(chip.pkg.misuse().programmed_twice, (std::vector<std::pair<u32, u32>>{{2, 7}}));
}

TEST(NandChip, EraseClearsOnlyItsBlock) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    // Pages 0 and 63 are the two ends of the block, and block 4 starts at the very next row, so an
    // erase that is off by a page at either end shows.
    chip.program(3, 0, Pattern(g, 1));
    chip.program(3, 63, Pattern(g, 2));
    chip.program(4, 0, Pattern(g, 3));
    EXPECT_EQ(chip.erase(3), kStatusGood);
    EXPECT_TRUE(chip.pkg.page_erased(3, 0));
    EXPECT_TRUE(chip.pkg.page_erased(3, 63));
    EXPECT_EQ(chip.pkg.read_page(4, 0), Pattern(g, 3));
    EXPECT_EQ(chip.read_page(3, 63), Erased(g));
    chip.program(3, 0, Pattern(g, 4));
    EXPECT_TRUE(chip.pkg.misuse().programmed_twice.empty()) << "an erase lies between";
    // What is left is page 0 of block 4 and the freshly programmed page 0 of block 3; the erased
    // pages gave their storage back.
    EXPECT_EQ(chip.pkg.stored_bytes(), 2U * g.page_bytes());
}

TEST(NandChip, ReadsFromAColumnAndPastThePageEnd) {
    for (const NandGeometry& g : {LargeX8(), LargeX16()}) {
        Chip chip(g);
        const std::vector<u8> bytes = Pattern(g, 5);
        chip.program(0, 1, bytes);
        const u32 word = g.bus_width / 8;
        // The last column in bus units: a page of 2112 bytes ends at column 2111 on x8 and at 1055
        // on x16. Three words from there give one real word and two past the end.
        const u32 last_column = g.page_bytes() / word - 1;
        const std::vector<u8> tail = chip.read_page(0, 1, 3 * word, last_column);
        const u16 erased = word == 2 ? 0xFFFF : 0x00FF;
        EXPECT_EQ((std::vector<u8>(tail.begin(), tail.begin() + word)),
                  (std::vector<u8>(bytes.end() - word, bytes.end())));
        // Past the page end the die goes on giving 0xFF; it neither wraps to column 0 nor runs
        // into the next page.
        EXPECT_EQ(std::vector<u8>(tail.begin() + word, tail.end()), std::vector<u8>(2 * word, 0xFF));
        EXPECT_EQ(chip.read(), erased) << "x8: the upper byte reads zero";
    }
}

TEST(NandChip, RandomDataInputAndOutputMoveTheColumn) {
    Chip chip(LargeX16());
    chip.cmd(NandCmd::Program);
    chip.address(0, chip.row_of(0, 4));
    chip.data(0x0102);
    // Takes column bytes alone and keeps the row and the data already loaded, so both words land
    // in one program of the page. Column 0x0400 = 1024 words is byte 2048.
    chip.cmd(NandCmd::RandomInput);
    chip.addr(0x00);  // column 1024: the spare area
    chip.addr(0x04);
    chip.data(0x0304);
    chip.cmd(NandCmd::ProgramConfirm);
    chip.wait_ready();
    const std::vector<u8> page = chip.pkg.read_page(0, 4);
    EXPECT_EQ(page[0], 0x01);
    EXPECT_EQ(page[1], 0x02);
    EXPECT_EQ(page[2048], 0x03);
    EXPECT_EQ(page[2049], 0x04);
    // Loads the page without taking data; the column is then moved within the loaded page, with no
    // second array read.
    chip.read_page(0, 4, 0);
    chip.cmd(NandCmd::RandomOutput);
    chip.addr(0x00);
    chip.addr(0x04);
    chip.cmd(NandCmd::RandomOutputConfirm);
    EXPECT_EQ(chip.read(), 0x0304);
    // The word after 0x0304 was never sent, and unsent bytes leave the page erased.
    EXPECT_EQ(chip.read(), 0xFFFF);
}

// Each address style of the engine sends its bytes to the geometry it is meant for; a large
// page takes surplus row bytes as ignored.
TEST(NandChip, AddressStylesReachTheirPage) {
    struct Case {
        const char* name;
        NandGeometry g;
        std::vector<u8> address;  // block 5, page 2: row 322 = 0x142 (small: 32 pages, row 162 = 0xA2)
        u32 block, page;
    };
    // The third row byte is worth 65536 rows. 0x01 there is row 65536, with 32 pages per block
    // block 2048; 0x02 is row 131072, with 64 pages per block also block 2048. The cases with
    // value 1 or 2 in that byte show that it is really used, the ones with 0 that it is taken.
    const Case cases[] = {
        {"style 0, small, 2 row bytes", SmallX8(), {0x00, 0xA2, 0x00}, 5, 2},
        {"style 1, small, 3 row bytes", SmallX8(4096), {0x00, 0xA2, 0x00, 0x00}, 5, 2},
        {"style 1, small, row byte 3", SmallX8(4096), {0x00, 0x00, 0x00, 0x01}, 2048, 0},
        {"style 2, large, 2 row bytes", LargeX16(1024), {0x00, 0x00, 0x42, 0x01}, 5, 2},
        {"style 3, large, 3 row bytes", LargeX16(4096), {0x00, 0x00, 0x42, 0x01, 0x00}, 5, 2},
        {"style 3, large, row byte 3", LargeX16(4096), {0x00, 0x00, 0x00, 0x00, 0x02}, 2048, 0},
        {"style 3, large, surplus row byte", LargeX16(1024), {0x00, 0x00, 0x42, 0x01, 0x00}, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip(c.g);
        chip.cmd(NandCmd::Program);
        // Sent one by one instead of through address(), because the number of bytes is what the
        // case is about and address() would derive it from the geometry.
        for (u8 a : c.address) {
            chip.addr(a);
        }
        chip.send(Pattern(c.g, 9));
        chip.cmd(NandCmd::ProgramConfirm);
        EXPECT_EQ(chip.wait_ready(), kStatusGood);
        EXPECT_EQ(chip.pkg.read_page(c.block, c.page), Pattern(c.g, 9));
        EXPECT_EQ(chip.busy_misuse(), 0U);
        // The erase takes the row bytes alone: the same row, without the column.
        chip.cmd(NandCmd::Erase);
        // Skips the column: one byte on a small page, two on a large one. A surplus row byte is
        // still sent, so the erase must ignore it as the program did.
        for (u32 i = c.g.small_page() ? 1 : 2; i < c.address.size(); ++i) {
            chip.addr(c.address[i]);
        }
        chip.cmd(NandCmd::EraseConfirm);
        chip.wait_ready();
        EXPECT_TRUE(chip.pkg.page_erased(c.block, c.page));
    }
}

// ---- status, busy and reset ------------------------------------------------------------------

TEST(NandChip, FailBitHoldsUntilTheNextProgramEraseOrReset) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    // Program faults are named by block and page, erase faults by block alone. They stay in force,
    // which is why the second erase of block 2 fails again.
    chip.pkg.faults().fail_program.insert({1, 3});
    chip.pkg.faults().fail_erase.insert(2);
    // Gives block 2 contents, so that the failed erase further down has something to leave behind.
    chip.program(2, 0, Pattern(g, 1));

    EXPECT_EQ(chip.program(1, 3, Pattern(g, 2)), kStatusFailed);
    EXPECT_TRUE(chip.pkg.page_erased(1, 3)) << "a failed program leaves the page";
    chip.read_page(0, 0);
    EXPECT_EQ(chip.status(), kStatusFailed) << "a read keeps the fail bit";
    EXPECT_EQ(chip.program(1, 4, Pattern(g, 2)), kStatusGood) << "the next program clears it";

    EXPECT_EQ(chip.erase(2), kStatusFailed);
    EXPECT_EQ(chip.pkg.read_page(2, 0), Pattern(g, 1)) << "a failed erase leaves the block";
    EXPECT_EQ(chip.erase(3), kStatusGood);
    // Fails once more because the good erase of block 3 had cleared the bit, and the reset needs a
    // set bit to clear.
    EXPECT_EQ(chip.erase(2), kStatusFailed);
    chip.reset();
    EXPECT_EQ(chip.status(), kStatusGood);
}

TEST(NandChip, BusyTimesAndStatusWhileBusy) {
    struct Case {
        const char* name;
        u64 busy_ns;
        // Starts the operation and returns right after the cycle that makes the die busy. The
        // helpers program() and erase() cannot serve here, as they wait for the end.
        void (*start)(Chip&);
    };
    const Case cases[] = {
        {"read", timing::kReadNs,
         [](Chip& c) {
             c.cmd(NandCmd::Read);
             c.address(0, 0);
             c.cmd(NandCmd::ReadConfirm);
         }},
        {"program", timing::kProgramNs,
         [](Chip& c) {
             c.cmd(NandCmd::Program);
             c.address(0, 0);
             c.data(0);
             c.cmd(NandCmd::ProgramConfirm);
         }},
        {"erase", timing::kEraseNs,
         [](Chip& c) {
             c.cmd(NandCmd::Erase);
             c.row_address(0);
             c.cmd(NandCmd::EraseConfirm);
         }},
        {"reset", timing::kResetNs, [](Chip& c) { c.cmd(NandCmd::Reset); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip(LargeX16());
        c.start(chip);
        // Taken right after the starting cycle. The wait below lands on started + busy_ns - 121,
        // and the two cycles of status() then read at busy_ns - 1. The status just below has
        // already used 120 ns, so a busy time under 241 ns would wrap the unsigned difference.
        const u64 started = chip.kernel.now_ns();
        EXPECT_FALSE(chip.pkg.ready());
        EXPECT_EQ(chip.status(), status::kNotProtected) << "busy: neither ready bit";
        // The status read of the next poll lands 1 ns before the end, the one after just past it.
        chip.wait(started + c.busy_ns - 2 * kCycleNs - 1 - chip.kernel.now_ns());
        EXPECT_EQ(chip.status(), status::kNotProtected);
        // Brings the clock to exactly started + busy_ns, where the die is already ready: the end
        // of the busy time no longer belongs to it.
        chip.wait(1);
        EXPECT_TRUE(chip.pkg.ready());
        EXPECT_EQ(chip.status(), kStatusGood);
        EXPECT_EQ(chip.busy_misuse(), 0U) << "status is legal while busy";
    }
}

TEST(NandChip, ABusyDieCountsAndIgnoresOtherCycles) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    // Spelled out because program() would poll until ready, and this test needs the die still busy
    // after the confirm.
    chip.cmd(NandCmd::Program);
    chip.address(0, chip.row_of(0, 0));
    chip.data(0x0000);
    chip.cmd(NandCmd::ProgramConfirm);
    EXPECT_EQ(chip.read(), 0) << "a data read while busy";
    // A second program sent at once: its command, 2 + 2 address bytes and one data word; then
    // a read command, which leaves the die in status output.
    chip.cmd(NandCmd::Program);
    chip.address(0, chip.row_of(0, 1));
    chip.data(0x0000);
    chip.cmd(NandCmd::ReadStatus);
    EXPECT_EQ(chip.read(), status::kNotProtected);
    chip.cmd(NandCmd::Read);
    EXPECT_EQ(chip.read(), status::kNotProtected);
    // One data read, six cycles of the second program and one read command: 1 + 6 + 1 = 8. The
    // status command and the two reads of the status do not count.
    EXPECT_EQ(chip.busy_misuse(), 8U);
    chip.wait(timing::kProgramNs);
    // The earlier stray program must not have disturbed the first one: it ends good, and its own
    // page holds the data.
    EXPECT_EQ(chip.wait_ready(), kStatusGood);
    EXPECT_EQ(chip.pkg.read_page(0, 0)[0], 0x00);
    EXPECT_TRUE(chip.pkg.page_erased(0, 1)) << "the cycles sent while busy did nothing";
    EXPECT_EQ(chip.read_page(0, 2), Erased(g));
}

TEST(NandChip, ResetWhileBusyAbortsTheOperation) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.program(6, 0, Pattern(g, 1));
    chip.cmd(NandCmd::Program);
    chip.address(0, chip.row_of(6, 1));
    chip.send(Pattern(g, 2));
    chip.cmd(NandCmd::ProgramConfirm);
    // Reset is taken while the die is busy and is not counted as misuse; it drops the running
    // program and starts a busy time of its own.
    chip.cmd(NandCmd::Reset);
    chip.cmd(NandCmd::Erase);  // still busy with the reset: ignored
    chip.row_address(chip.row_of(6, 0));
    chip.cmd(NandCmd::EraseConfirm);
    EXPECT_EQ(chip.wait_ready(), kStatusGood);
    // Gives an erase that was wrongly accepted time to finish, so that its damage would be visible
    // in the checks below.
    chip.wait(timing::kEraseNs);
    EXPECT_TRUE(chip.pkg.page_erased(6, 1)) << "the aborted program wrote nothing";
    EXPECT_EQ(chip.pkg.read_page(6, 0), Pattern(g, 1)) << "the erase came while the reset ran";
    // The erase command, its row bytes and its confirm: 2 + 2 = 4 ignored cycles with this
    // geometry.
    EXPECT_EQ(chip.busy_misuse(), 2U + chip.row_bytes());
}

TEST(NandChip, StuckDieStaysBusyUntilAPowerCycle) {
    Chip chip(LargeX16());
    // The fault does not make an idle die busy. It takes hold at the next operation, whose busy
    // time then never ends.
    chip.pkg.faults().stuck_busy = true;
    EXPECT_EQ(chip.status(), kStatusGood) << "idle until the next busy time";
    chip.cmd(NandCmd::Reset);
    // One second of simulated time, to show that the state does not run out.
    chip.wait(1000000000);
    EXPECT_EQ(chip.status(), status::kNotProtected);
    // A further reset does not help, though it ends any other busy time.
    chip.cmd(NandCmd::Reset);
    chip.wait(timing::kResetNs);
    EXPECT_FALSE(chip.pkg.ready());
    // The fault is lifted before the power cycle, which then ends the busy state that is still
    // pending.
    chip.pkg.faults().stuck_busy = false;
    chip.pkg.power_cycle();
    EXPECT_EQ(chip.status(), kStatusGood);
}

TEST(NandChip, WriteProtectRefusesProgramAndErase) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.program(0, 0, Pattern(g, 1));
    // Write protect is active low, like chip enable. The pin also shows in the status at once, by
    // the missing kNotProtected bit.
    chip.pkg.set_pin(kWp, false);
    EXPECT_EQ(chip.status(), status::kReady | status::kTrueReady);
    // A refused program or erase comes back ready and without the fail bit, so only the protect
    // bit in the status tells that nothing was written.
    EXPECT_EQ(chip.program(0, 1, Pattern(g, 2)), status::kReady | status::kTrueReady);
    EXPECT_EQ(chip.erase(0), status::kReady | status::kTrueReady);
    chip.pkg.set_pin(kWp, true);
    EXPECT_EQ(chip.status(), kStatusGood);
    EXPECT_TRUE(chip.pkg.page_erased(0, 1));
    EXPECT_EQ(chip.pkg.read_page(0, 0), Pattern(g, 1));
}

// ---- factory-bad blocks, marks and faults ----------------------------------------------------

TEST(NandChip, FactoryBadBlockReadsZeroOverItsFirstTwoPages) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    // The mark overlays pages 0 and 1 with zeros and leaves the rest of the block erased, as page
    // 2 shows.
    chip.pkg.mark_factory_bad(3);
    const std::vector<u8> zero(g.page_bytes(), 0x00);
    EXPECT_EQ(chip.read_page(3, 0), zero);
    EXPECT_EQ(chip.read_page(3, 1), zero);
    EXPECT_EQ(chip.read_page(3, 2), Erased(g));
    EXPECT_FALSE(chip.pkg.page_erased(3, 0));

    // Programming and erasing a marked block are carried out as bus cycles, but each is recorded
    // as misuse by block number.
    chip.program(3, 5, Pattern(g, 1));
    chip.erase(3);
    EXPECT_EQ(chip.pkg.misuse().bad_block_programmed, std::vector<u32>{3});
    EXPECT_EQ(chip.pkg.misuse().bad_block_erased, std::vector<u32>{3});
    EXPECT_EQ(chip.read_page(3, 1), zero) << "the mark is the block's, an erase keeps it";
}

TEST(NandChip, PokePlacesAByteAnywhere) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.pkg.poke(7, 1, 2048, 0x00);  // the first spare word's high byte
    // poke takes a byte offset while the read takes a word column: byte 2048 is column 1024. The
    // second byte was not poked and reads 0xFF.
    EXPECT_EQ(chip.read_page(7, 1, 2, 1024), (std::vector<u8>{0x00, 0xFF}));
    EXPECT_TRUE(chip.pkg.misuse().programmed_twice.empty());
    // Writing all ones changes no bit yet still counts as a program, so this is the page's first
    // and not its second.
    chip.program(7, 1, Erased(g));
    EXPECT_TRUE(chip.pkg.misuse().programmed_twice.empty()) << "a placed mark is no program";
}

TEST(NandChip, FlippedBitReadsInverted) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.program(2, 2, Pattern(g, 4));
    // Block, page, byte and bit: bit 6 of byte 3 is the mask 0x40. With seed 4 that byte is 21 +
    // 52 + 1 = 74 = 0x4A and reads as 0x0A.
    chip.pkg.faults().flip_bits.push_back({2, 2, 3, 6});
    std::vector<u8> expected = Pattern(g, 4);
    expected[3] ^= 0x40;
    EXPECT_EQ(chip.read_page(2, 2), expected);
    // The flip is applied on the way to the bus, so the direct read, which goes to the store, does
    // not see it.
    EXPECT_EQ(chip.pkg.read_page(2, 2), Pattern(g, 4)) << "the stored page is intact";
    EXPECT_EQ(chip.read_page(2, 3)[3], 0xFF) << "only the named page flips";
}

// ---- dies ------------------------------------------------------------------------------------

TEST(NandChip, TwoDiesAnswerOnTheirOwnChipEnable) {
    NandGeometry g = LargeX16(8);
    g.dies = 2;
    // One pin per die, in die order. With 8 blocks per die the second die holds blocks 8 to 15 of
    // the package.
    g.ce_pins = {kCe0, kCe1};
    Chip chip(g);
    chip.program(1, 0, Pattern(g, 1));
    chip.select(kCe1);
    chip.program(1, 0, Pattern(g, 2));  // die-relative block 1 is block 9 of the package
    // Direct access counts blocks over the whole package, the bus counts them within the selected
    // die. That is why the same address yields two different pages.
    EXPECT_EQ(chip.pkg.read_page(1, 0), Pattern(g, 1));
    EXPECT_EQ(chip.pkg.read_page(9, 0), Pattern(g, 2));
    EXPECT_EQ(chip.read_page(1, 0), Pattern(g, 2));

    // One die busy, the other takes commands.
    chip.cmd(NandCmd::Erase);
    chip.row_address(chip.row_of(1, 0));
    chip.cmd(NandCmd::EraseConfirm);
    EXPECT_FALSE(chip.pkg.ready());
    chip.select(kCe0);
    EXPECT_EQ(chip.status(), kStatusGood);
    EXPECT_EQ(chip.read_page(1, 0), Pattern(g, 1));
    EXPECT_EQ(chip.busy_misuse(), 0U);
    // The erase runs on kernel time and completes although its die is no longer selected.
    chip.wait(timing::kEraseNs);
    EXPECT_TRUE(chip.pkg.ready());
    EXPECT_TRUE(chip.pkg.page_erased(9, 0));
    EXPECT_FALSE(chip.pkg.page_erased(1, 0));
}

// ---- features and on-die ECC -----------------------------------------------------------------

TEST(NandChip, FeaturesSurviveAResetButNotAPowerCycle) {
    Chip chip(LargeX16());
    chip.set_feature(sim::nand_feature::kArrayMode, sim::nand_feature::kArrayModeEcc);
    EXPECT_TRUE(chip.pkg.ready()) << "feature commands take no busy time";
    // The first parameter holds the ECC value just set and the three zero bytes sent with it read
    // back too.
    EXPECT_EQ(chip.get_feature(sim::nand_feature::kArrayMode), (std::vector<u8>{0x08, 0x00, 0x00, 0x00}));
    chip.reset();
    EXPECT_EQ(chip.get_feature(sim::nand_feature::kArrayMode), (std::vector<u8>{0x08, 0x00, 0x00, 0x00}));
    chip.pkg.power_cycle();
    EXPECT_EQ(chip.get_feature(sim::nand_feature::kArrayMode), (std::vector<u8>{0x00, 0x00, 0x00, 0x00}));
}

// Check bytes worked out by hand: each sector's main bytes then spare bytes 0-7, inverted, give
// A = their sum and B = the sum of (index + 1) x each; bytes 8-15 hold ~A, ~B big-endian.
TEST(NandChip, OnDieEccWritesItsCheckBytes) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    // A sector covers 512 main bytes and the first 8 of its 16 spare bytes, so spare byte 0 has
    // index 512. Only sectors 0 and 1 get other values than 0xFF; sectors 2 and 3 have A = B = 0,
    // and inverted that is eight bytes 0xFF.
    std::vector<u8> page = Erased(g);
    page[0] = 0xFE;         // sector 0, index 0, value 1
    page[3] = 0xFD;         // sector 0, index 3, value 2: A = 3, B = 1 + 4 x 2 = 9
    page[2064] = 0xFE;      // sector 1, spare byte 0 = index 512, value 1: A = 1, B = 513 = 0x201
    page[2048 + 8] = 0x00;  // the caller's bytes in the check area are dropped
    chip.set_feature(sim::nand_feature::kArrayMode, sim::nand_feature::kArrayModeEcc);
    chip.program(0, 0, page);
    chip.program(0, 1, Erased(g));

    std::vector<u8> expected = page;
    // The inverted sums: ~3 = FFFFFFFC, ~9 = FFFFFFF6, ~1 = FFFFFFFE and ~0x201 = FFFFFDFE.
    const std::vector<u8> checks[4] = {
        {0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xF6},
        {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFE},
        std::vector<u8>(8, 0xFF),
        std::vector<u8>(8, 0xFF),
    };
    for (u32 k = 0; k < 4; ++k) {
        // The check bytes sit in the upper half of each 16-byte spare part, at 2056, 2072, 2088
        // and 2104. The first of them also overwrites the 0x00 the caller had put there.
        std::copy(checks[k].begin(), checks[k].end(), expected.begin() + 2048 + 16 * k + 8);
    }
    EXPECT_EQ(chip.read_page(0, 0), expected);
    EXPECT_TRUE(chip.pkg.page_erased(0, 1)) << "an erased sector's check bytes are 0xFF";

    // Switching the mode affects later programs only. A fresh block is used, since a second
    // program of the same page would AND the two images.
    chip.set_feature(sim::nand_feature::kArrayMode, 0x00);
    chip.program(1, 0, page);
    EXPECT_EQ(chip.pkg.read_page(1, 0), page) << "ECC off: the spare area as written";
}

// ---- the OTP area ----------------------------------------------------------------------------

// The three ways in: the dedicated OTP commands, the entry command sequence before the page
// commands, and feature 90h in OTP mode. Each locks through its own protect form.
struct OtpAccess {
    const char* name;
    // `enter` and `leave` bracket the page commands, because in two of the ways the ordinary Read
    // and Program are redirected to the OTP area while the mode holds.
    void (*enter)(Chip&);
    NandCmd read, program;
    // False means that the data follow the address directly, with no confirm command and no wait.
    bool read_confirm;
    void (*lock)(Chip&);
    void (*leave)(Chip&);
};

// Fills the enter and leave slots of the dedicated commands, which need no mode, so the test can
// call both without a null check.
void NoStep(Chip&) {}

// The feature way appears twice, as it has two forms of locking. A lock step ends with its
// operation started or done, and the test then polls for the result.
const OtpAccess kOtpAccess[] = {
    {"dedicated commands", NoStep, NandCmd::OtpRead, NandCmd::OtpProgram, true,
     [](Chip& c) {
         c.cmd(NandCmd::OtpProtect);
         c.address(0, 1);
         c.cmd(NandCmd::ProgramConfirm);
     },
     NoStep},
    {"entry sequence",
     [](Chip& c) {
         // The two bytes must follow each other directly; EntrySequenceNeedsItsBytesInARow shows
         // that a command in between cancels the entry.
         c.cmd_byte(0x30);
         c.cmd_byte(0x65);
     },
     NandCmd::Read, NandCmd::Program, false,
     [](Chip& c) {
         c.cmd(NandCmd::Program);
         c.address(0, 1);
         c.cmd(NandCmd::ProgramConfirm);
     },
     [](Chip& c) { c.reset(); }},
    {"feature OTP mode", [](Chip& c) { c.set_feature(0x90, 0x01); }, NandCmd::Read, NandCmd::Program, true,
     [](Chip& c) {  // the protect page in OTP mode, one data byte
         c.cmd(NandCmd::Program);
         c.address(0, 1);
         c.data(0x00);
         c.cmd(NandCmd::ProgramConfirm);
     },
     [](Chip& c) { c.set_feature(0x90, 0x00); }},
    {"feature protect mode", [](Chip& c) { c.set_feature(0x90, 0x01); }, NandCmd::Read, NandCmd::Program, true,
     [](Chip& c) {
         // Protect mode needs only the confirm, at page 0 and without data. The wait comes before
         // the mode is set back, since a feature command sent to a busy die would be ignored.
         c.set_feature(0x90, 0x03);
         c.cmd(NandCmd::Program);
         c.address(0, 0);
         c.cmd(NandCmd::ProgramConfirm);
         c.wait_ready();
         c.set_feature(0x90, 0x01);
     },
     [](Chip& c) { c.set_feature(0x90, 0x00); }},
};

TEST(NandChip, OtpProgramReadAndLock) {
    for (const OtpAccess& a : kOtpAccess) {
        SCOPED_TRACE(a.name);
        Chip chip(LargeX16());
        const NandGeometry& g = chip.pkg.geometry();
        auto otp_read = [&](u32 page) {
            chip.cmd(a.read);
            chip.address(0, page);
            if (a.read_confirm) {
                chip.cmd(NandCmd::ReadConfirm);
                chip.wait_ready();
                // Returns from status to data output with the plain Read, whichever command
                // started the OTP read.
                chip.cmd(NandCmd::Read);
            }
            return chip.receive(g.page_bytes());
        };
        auto otp_program = [&](u32 page, const std::vector<u8>& bytes) {
            chip.cmd(a.program);
            chip.address(0, page);
            chip.send(bytes);
            chip.cmd(NandCmd::ProgramConfirm);
            return chip.wait_ready();
        };

        a.enter(chip);
        EXPECT_EQ(otp_program(7, Pattern(g, 1)), kStatusGood);  // OTP page 5 of 30 (from page 2)
        EXPECT_EQ(otp_read(7), Pattern(g, 1));
        EXPECT_EQ(otp_read(8), Erased(g));
        // The area is pages 2 to 31, so page 40 is refused with the fail bit and not wrapped to a
        // valid page.
        EXPECT_EQ(otp_program(40, Pattern(g, 1)), kStatusFailed) << "beyond the area";
        a.leave(chip);
        EXPECT_EQ(chip.pkg.read_otp_page(7), Pattern(g, 1));
        EXPECT_TRUE(chip.pkg.page_erased(0, 7)) << "the main array is apart";
        // The same page number read after leaving must give the main array, which proves that the
        // mode has really ended.
        EXPECT_EQ(chip.read_page(0, 7), Erased(g));
        EXPECT_FALSE(chip.pkg.otp_locked());

        a.enter(chip);
        a.lock(chip);
        EXPECT_EQ(chip.wait_ready(), kStatusGood);
        EXPECT_TRUE(chip.pkg.otp_locked());
        // Page 9 is inside the area and still unwritten, so the fail bit here can come only from
        // the lock.
        EXPECT_EQ(otp_program(9, Pattern(g, 2)), kStatusFailed) << "a locked area refuses";
        EXPECT_EQ(otp_read(9), Erased(g));
        EXPECT_EQ(otp_read(7), Pattern(g, 1));
        a.leave(chip);

        chip.pkg.power_cycle();
        // The lock and the contents are held like the array itself: a power cycle changes neither.
        EXPECT_TRUE(chip.pkg.otp_locked());
        EXPECT_EQ(chip.pkg.read_otp_page(7), Pattern(g, 1));
        EXPECT_EQ(chip.pkg.read_otp_page(9), Erased(g));
        // Pages 1 and 32 lie just outside the area on either side, and the direct read answers
        // them with an empty vector.
        EXPECT_TRUE(chip.pkg.read_otp_page(1).empty());
        EXPECT_TRUE(chip.pkg.read_otp_page(32).empty());
        EXPECT_EQ(chip.busy_misuse(), 0U);
    }
}

TEST(NandChip, EntrySequenceNeedsItsBytesInARow) {
    Chip chip(LargeX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.cmd_byte(0x30);
    // Slips a ReadStatus command between the two entry bytes, which is enough to break the
    // sequence.
    chip.status();
    chip.cmd_byte(0x65);
    // Page 2 is also the first valid OTP page, so a program that went to the wrong place would
    // land there and be found below.
    chip.program(0, 2, Pattern(g, 1));
    EXPECT_EQ(chip.pkg.read_page(0, 2), Pattern(g, 1)) << "still the main array";
    EXPECT_EQ(chip.pkg.read_otp_page(2), Erased(g));
}

// ---- small-page pointers ---------------------------------------------------------------------

TEST(NandChip, SmallPagePointersChooseTheArea) {
    Chip chip(SmallX8());
    const NandGeometry& g = chip.pkg.geometry();
    const std::vector<u8> bytes = Pattern(g, 6);
    chip.program(1, 3, bytes);
    // 01h: the second half, for one command only; 50h: the spare area, until 00h.
    EXPECT_EQ(chip.read_page(1, 3, 2, 4, NandCmd::ReadSecondHalf), (std::vector<u8>{bytes[260], bytes[261]}));
    EXPECT_EQ(chip.read_page(1, 3, 2, 4, NandCmd::ReadSpare), (std::vector<u8>{bytes[516], bytes[517]}));
    chip.cmd(NandCmd::Program);  // 50h still holds: programs the spare area of page 4
    // Column 2 with the spare pointer still in force is byte 512 + 2 = 514.
    chip.address(2, chip.row_of(1, 4));
    chip.data(0x00);
    chip.cmd(NandCmd::ProgramConfirm);
    chip.wait_ready();
    EXPECT_EQ(chip.pkg.read_page(1, 4)[514], 0x00);
    // The default pointer is the plain Read, which returns to the first half, so column 4 is byte
    // 4 again.
    EXPECT_EQ(chip.read_page(1, 3, 2, 4), (std::vector<u8>{bytes[4], bytes[5]}));
    // A read runs on from the main area into the spare area.
    EXPECT_EQ(chip.read_page(1, 3, 3, 255, NandCmd::ReadSecondHalf),
              (std::vector<u8>{bytes[511], bytes[512], bytes[513]}));
}

TEST(NandChip, SmallPageReadGoesBusyAfterTheLastAddressByte) {
    for (const NandGeometry& g : {SmallX8(), SmallX16()}) {
        Chip chip(g);
        chip.cmd(NandCmd::ReadSpare);
        // One column byte and two row bytes make a full address here; the die must stay ready
        // until the third has arrived.
        chip.addr(0);
        chip.addr(0);
        EXPECT_TRUE(chip.pkg.ready());
        chip.addr(0);
        EXPECT_FALSE(chip.pkg.ready());
        chip.addr(0);  // a fourth byte, as a four-cycle style would send
        EXPECT_EQ(chip.busy_misuse(), 1U);
    }
    Chip chip(SmallX16());
    const NandGeometry& g = chip.pkg.geometry();
    chip.program(0, 0, Pattern(g, 2));
    // x16: the column of 50h counts spare words.
    const std::vector<u8> bytes = Pattern(g, 2);
    // Spare word 1 begins at byte 512 + 2 = 514, and four bytes from there are two bus words.
    EXPECT_EQ(chip.read_page(0, 0, 4, 1, NandCmd::ReadSpare),
              (std::vector<u8>(bytes.begin() + 514, bytes.begin() + 518)));
}

// ---- dump, load, power cycle -----------------------------------------------------------------

TEST(NandChip, DumpAndLoadRoundTrip) {
    const NandGeometry g = SmallX16(4);
    Chip chip(g);
    chip.program(0, 1, Pattern(g, 1));
    chip.program(3, 31, Pattern(g, 2));
    // Puts zeros in the image that no program wrote, to show that a dump carries the mark as page
    // data.
    chip.pkg.mark_factory_bad(2);
    chip.pkg.power_cycle();
    EXPECT_EQ(chip.pkg.read_page(0, 1), Pattern(g, 1)) << "contents survive a power cycle";

    const std::vector<u8> image = chip.pkg.dump();
    const u32 pb = g.page_bytes();
    // The image holds each page in row order, erased ones included: 4 x 32 x 528 = 67584 bytes.
    // Block 3, page 31 is therefore the last one, at index 127.
    ASSERT_EQ(image.size(), 4U * 32U * pb);
    auto page_at = [&](u32 index) {
        return std::vector<u8>(image.begin() + index * pb, image.begin() + (index + 1) * pb);
    };
    EXPECT_EQ(page_at(1), Pattern(g, 1));
    EXPECT_EQ(page_at(3 * 32 + 31), Pattern(g, 2));
    EXPECT_EQ(page_at(0), Erased(g));
    EXPECT_EQ(page_at(2 * 32 + 1), std::vector<u8>(pb, 0x00));

    Chip copy(g);
    // One byte short or empty, an image is refused as a whole and leaves the package as it was.
    EXPECT_FALSE(copy.pkg.load(std::vector<u8>(image.begin(), image.end() - 1)));
    EXPECT_FALSE(copy.pkg.load({}));
    EXPECT_EQ(copy.pkg.stored_bytes(), 0U);
    ASSERT_TRUE(copy.pkg.load(image));
    EXPECT_EQ(copy.pkg.dump(), image);
    EXPECT_EQ(copy.read_page(3, 31), Pattern(g, 2));
    // Two programmed pages and the two zero pages of the bad block. Pages that are all 0xFF in the
    // image take no storage.
    EXPECT_EQ(copy.pkg.stored_bytes(), 4U * pb);
    copy.program(0, 1, Erased(g));
    EXPECT_EQ(copy.pkg.misuse().programmed_twice, (std::vector<std::pair<u32, u32>>{{0, 1}}))
        << "a loaded page counts as programmed";
}

// ---- speed -----------------------------------------------------------------------------------

// The device of this build, every page programmed and read back through the bus: about 550
// million cycles. It runs in an optimised build only (without optimisation it takes close to a
// minute); the time it took is recorded, and the benchmark judges speed, not this test.
TEST(NandChip, WholeDeviceProgramsAndVerifies) {
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the whole device is checked in an optimised build";
#endif
    // Only the first die is selected, and the loops use the package's block numbers as die blocks,
    // so the default geometry must have a single die.
    Chip chip(NandGeometry{});
    const NandGeometry& g = chip.pkg.geometry();
    const auto start = std::chrono::steady_clock::now();
    const u32 words = g.page_bytes() / 2;
    u64 mismatches = 0;
    for (u32 block = 0; block < g.total_blocks(); ++block) {
        for (u32 page = 0; page < g.pages_per_block; ++page) {
            const u32 row = chip.row_of(block, page);
            chip.cmd(NandCmd::Program);
            chip.address(0, row);
            for (u32 w = 0; w < words; ++w) {
                // The value depends on the row and the word, cut to 16 bits: neighbouring pages
                // differ by 31, so a page stored at a wrong row shows as mismatches.
                chip.data(static_cast<u16>(row * 31 + w));
            }
            chip.cmd(NandCmd::ProgramConfirm);
            // Advances the clock by the full busy time instead of polling, which saves bus cycles.
            // The reads below do the same, and as no status command is sent, the die is still in
            // data output.
            chip.wait(timing::kProgramNs);
        }
    }
    for (u32 block = 0; block < g.total_blocks(); ++block) {
        for (u32 page = 0; page < g.pages_per_block; ++page) {
            const u32 row = chip.row_of(block, page);
            chip.cmd(NandCmd::Read);
            chip.address(0, row);
            chip.cmd(NandCmd::ReadConfirm);
            chip.wait(timing::kReadNs);
            for (u32 w = 0; w < words; ++w) {
                // Adds 1 for each wrong word. One sum checked at the end costs far less than an
                // expectation per word and keeps a broken run from flooding the log.
                mismatches += chip.read() != static_cast<u16>(row * 31 + w);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(chip.busy_misuse(), 0U);
    // The first factor is widened so that the whole product is computed in 64 bits.
    EXPECT_EQ(chip.pkg.stored_bytes(), u64{g.total_blocks()} * g.pages_per_block * g.page_bytes());
    RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace test
