// Simulated NAND packages: what sits in one socket. A package has one or more dies, each with a
// chip-enable pin of its own; the controller drives their shared bus one cycle at a time.
//
// The bus, as the controller sees it:
//   set_pin(pin, high)      a chip-enable (or write-protect) line changes level
//   write_cycle(cle, ale, v) one WE pulse: a command (cle), an address byte (ale) or data
//   read_cycle()            one RE pulse: the selected die's output; on x8 the upper byte is 0
//   ready()                 R/B of the package: every die idle
// A die whose CE is high ignores every cycle. Virtual time comes from the kernel's clock; a
// die is busy for a short time after a read, program, erase or reset.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sim {

class Kernel;

struct NandGeometry {
    u32 bus_width = 16;  // 8 or 16
    u32 main_bytes = 2048;
    u32 spare_bytes = 64;
    u32 pages_per_block = 64;
    u32 blocks_per_die = 4096;
    u32 dies = 1;
    u32 otp_pages = 30;  // pages of the one-time-programmable area (per die)
    // ID bytes answered to 90h/00h, manufacturer first.
    std::vector<u8> id = {0x2C, 0xCC, 0x90, 0x15, 0x54};
    // CE pin code of each die (host pin numbering), die 0 first.
    std::vector<u32> ce_pins = {0x08};

    u32 page_bytes() const { return main_bytes + spare_bytes; }
    u32 total_blocks() const { return blocks_per_die * dies; }
    bool small_page() const { return main_bytes == 512; }
};

// Faults are values; misuse is recorded, never aborted on.
struct NandFaults {
    std::set<u32> fail_erase;                    // blocks (package-wide numbering)
    std::set<std::pair<u32, u32>> fail_program;  // block, page
    struct Flip {
        u32 block, page, byte, bit;
    };
    std::vector<Flip> flip_bits;  // read back inverted
    bool stuck_busy = false;      // never becomes ready again
    std::vector<u8> wrong_id;     // answered instead of the real ID when not empty
};

struct NandMisuse {
    std::vector<std::pair<u32, u32>> programmed_twice;  // block, page
    std::vector<u32> bad_block_programmed;              // factory-bad blocks written
    std::vector<u32> bad_block_erased;
    u32 cycles_while_busy = 0;  // cycles other than status and reset sent to a busy die
};

class NandPackage {
public:
    NandPackage(const NandGeometry& geometry, Kernel& clock);
    ~NandPackage();
    NandPackage(const NandPackage&) = delete;
    NandPackage& operator=(const NandPackage&) = delete;

    // ---- the bus -----------------------------------------------------------------------------
    void set_pin(u32 pin, bool high);
    void write_cycle(bool cle, bool ale, u16 value);
    u16 read_cycle();
    bool ready() const;

    // ---- set-up and inspection for tests and the job runner ----------------------------------
    const NandGeometry& geometry() const;
    // A factory-bad block reads zero over the whole of pages 0 and 1.
    void mark_factory_bad(u32 block);
    // Places a mark byte anywhere (the byte of page `page` at page offset `byte`).
    void poke(u32 block, u32 page, u32 byte, u8 value);
    NandFaults& faults();
    const NandMisuse& misuse() const;
    // Page contents, main area then spare, x16 words high byte first.
    std::vector<u8> read_page(u32 block, u32 page) const;
    std::vector<u8> read_otp_page(u32 page, u32 die = 0) const;
    bool otp_locked(u32 die = 0) const;
    bool page_erased(u32 block, u32 page) const;
    // Whole-array dump and load (every page with its spare area); a power cycle keeps them.
    std::vector<u8> dump() const;
    bool load(const std::vector<u8>& image);
    void power_cycle();        // features survive a reset but not this
    u64 stored_bytes() const;  // memory held for non-erased pages

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace sim
