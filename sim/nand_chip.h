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
//
// Commands a die understands (x16: the low byte of the bus carries commands and addresses):
//   large page   00h addr 30h read, 05h col E0h random output, 80h addr data [85h col data] 10h
//                program, 60h row D0h erase; address = 2 column bytes (bus words), then the row
//   small page   00h/01h/50h pointer (first half, second half on x8, spare area), then addr: the
//                read starts after the last address byte; 80h addr data 10h, 60h row D0h;
//                address = 1 column byte, then the row
//   both         70h status, FFh reset, 90h 00h ID, EFh/EEh feature set/get (one address byte,
//                four parameter bytes), AFh/A0h/A5h OTP read/program/protect
// The row takes 2 bytes up to 65536 pages a die, else 3; further address bytes are ignored, and
// row bits beyond the die wrap. The OTP area is also reached through the page commands after
// the entry command sequence (until a reset) or while feature 90h selects OTP mode.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/socket_bus.h"

namespace sim {

class Kernel;

enum class NandCmd : u8 {
    Read = 0x00,  // small page: also the pointer to the first half of the main area
    ReadSecondHalf = 0x01,
    ReadSpare = 0x50,
    ReadConfirm = 0x30,
    RandomOutput = 0x05,
    RandomOutputConfirm = 0xE0,
    Program = 0x80,
    RandomInput = 0x85,
    ProgramConfirm = 0x10,
    Erase = 0x60,
    EraseConfirm = 0xD0,
    ReadStatus = 0x70,
    ReadId = 0x90,
    Reset = 0xFF,
    SetFeatures = 0xEF,
    GetFeatures = 0xEE,
    OtpRead = 0xAF,
    OtpProgram = 0xA0,
    OtpProtect = 0xA5,
};

namespace nand_status {
constexpr u8 kFail = 0x01;  // the last program or erase failed; holds until the next one or a reset
constexpr u8 kTrueReady = 0x20;
constexpr u8 kReady = 0x40;
constexpr u8 kNotProtected = 0x80;
}  // namespace nand_status

namespace nand_feature {
constexpr u8 kIdAddress = 0x00;            // address byte of 90h that answers the ID bytes
constexpr u8 kArrayMode = 0x90;            // feature address
constexpr u8 kArrayModeSelect = 0x03;      // parameter 1: which area the page commands reach
constexpr u8 kArrayModeOtp = 0x01;         // the OTP area
constexpr u8 kArrayModeOtpProtect = 0x03;  // a program locks the OTP area
constexpr u8 kArrayModeEcc = 0x08;         // on-die ECC on
constexpr u32 kParams = 4;
}  // namespace nand_feature

// Busy times of a die in virtual nanoseconds. Short enough that the engine's poll counts always
// suffice (each poll costs at least ~0.2 us of bus time), and the read is shorter than the 5 us
// pause that some OTP read sequences take instead of a poll.
namespace nand_timing {
constexpr u64 kReadNs = 3000;
constexpr u64 kProgramNs = 20000;
constexpr u64 kEraseNs = 60000;
constexpr u64 kResetNs = 5000;
}  // namespace nand_timing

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
    u32 wp_pin = 0x0C;  // write protect, active low; a package starts unprotected
    // The OTP area as the page commands address it: data pages otp_first_page ..
    // otp_first_page + otp_pages - 1; a program of otp_lock_page locks the area.
    u32 otp_first_page = 2;
    u32 otp_lock_page = 1;
    // Command bytes that open the OTP area for the following page commands.
    std::vector<u8> otp_entry = {0x30, 0x65};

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
    bool stuck_busy = false;      // the next busy time never ends (until a power cycle)
    std::vector<u8> wrong_id;     // answered instead of the real ID when not empty
};

struct NandMisuse {
    std::vector<std::pair<u32, u32>> programmed_twice;  // block, page
    std::vector<u32> bad_block_programmed;              // factory-bad blocks written
    std::vector<u32> bad_block_erased;
    u32 cycles_while_busy = 0;  // cycles other than status and reset sent to a busy die
};

class NandPackage final : public SocketBus {
public:
    NandPackage(const NandGeometry& geometry, Kernel& clock);
    ~NandPackage() override;
    NandPackage(const NandPackage&) = delete;
    NandPackage& operator=(const NandPackage&) = delete;

    // ---- the bus -----------------------------------------------------------------------------
    void set_pin(u32 pin, bool high) override;
    void write_cycle(bool cle, bool ale, u16 value) override;
    u16 read_cycle() override;
    bool ready() const override;
    void write_data(const u16* words, u32 count) override;
    void read_data(u16* words, u32 count) override;

    // ---- set-up and inspection for tests and the job runner ----------------------------------
    const NandGeometry& geometry() const;
    // A factory-bad block reads zero over the whole of pages 0 and 1.
    void mark_factory_bad(u32 block);
    // Places a mark byte anywhere (the byte of page `page` at page offset `byte`).
    void poke(u32 block, u32 page, u32 byte, u8 value);
    NandFaults& faults();
    const NandMisuse& misuse() const;
    // Page contents, main area then spare, x16 words high byte first.
    // Factory-bad pages read zero here too; injected bit flips are left out.
    std::vector<u8> read_page(u32 block, u32 page) const;
    // `page` as the page commands address it (from otp_first_page); empty outside the area.
    std::vector<u8> read_otp_page(u32 page, u32 die = 0) const;
    bool otp_locked(u32 die = 0) const;
    bool page_erased(u32 block, u32 page) const;
    // Whole-array dump and load (every page with its spare area); a power cycle keeps them.
    // Erased pages dump as 0xFF. A load replaces the whole array (pages that hold data count
    // as programmed) and refuses an image of the wrong size.
    std::vector<u8> dump() const;
    bool load(const std::vector<u8>& image);
    void power_cycle();        // features survive a reset but not this
    u64 stored_bytes() const;  // memory held for non-erased pages

private:
    struct Impl;
    void refresh_lane();

    std::unique_ptr<Impl> m;
};

}  // namespace sim
