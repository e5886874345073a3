// The host-visible records of a device description. They are static and read in place; the
// field order is the host's.
#pragma once

#include "platform/types.h"

struct DEVPARMS {
    u32 host_0;
    u32 adapter_no;  // the socket adapter's number
    u16 host_8;
    u16 mfr_id;
    u16 dev_id;
    u8 data_width;  // bus width in bits: 8 or 16
    u8 reserved_f;
    u32 dev_size;  // bus words, OTP pages included
    u32 num_sectors;
    u16 num_pins;
    u16 vcc_level;
    u16 vpp_level;
    u16 vccq_level;
    u32 host_20;
    u32 erase_polls;
    u32 prog_polls;
    u32 host_2c;
    u32 bbmark_default;  // bit 15: bits 0-14 give the mark's spare word
    u32 dev_flags;
    u32 reserved3;  // reset and timing options
    u32 ext_flags;
    u32 host_40[5];
};

struct DEVPIN {
    u32 pin;   // PIN_NAME_E code
    u32 kind;  // 0 not connected, 1 control, 4 data and strobes, 10 supply, 11 ground
};
using DEVPINS = DEVPIN;

struct DEVSECTOR {
    u32 first;  // bus-word address, inclusive
    u32 last;
};
using DEVSECTORS = DEVSECTOR;

struct DEVSECTORGROUP {
    u64 start;
    u32 sector_words;
    u32 sector_count;  // a zero size or count ends the table
};
using DEVSECTORGROUPS = DEVSECTORGROUP;

// A 64-bit device record that the module only keeps and hands to the host.
struct DEVPARMS_64 {
    u64 dev_size;
    u32 num_sectors;
    u32 reserved;
};
