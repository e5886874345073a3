// The engine's device-description records: geometry, timing and pins, the OTP area and the dies.
#pragma once

#include "platform/types.h"

// NAND geometry, timing and pins.
struct StdNandParamsPins {
    u32 dev_blocks;
    u32 img_blocks;
    u32 pages_per_blk;
    u32 max_bad_blks;
    u32 page_size;   // main-area bus words
    u32 spare_size;  // spare-area bus words
    u32 ale_style;   // address-cycle layout 0 to 7
    u32 read_timeout;
    u32 reset_timeout;
    u32 pin_we;
    u32 pin_oe;
    u32 pin_ale;
    u32 pin_cle;
    u32 pin_ce;
    u32 pin_se;
    const char* bbm_name;  // null: "Bad block handling type"
    u32 blk_offset;
    u8 reserved_44;
    u8 wait_states;
    u8 reserved_46[2];
};

// The older form: the first nine words only.
struct StdNandParams {
    u32 dev_blocks;
    u32 img_blocks;
    u32 pages_per_blk;
    u32 max_bad_blks;
    u32 page_size;
    u32 spare_size;
    u32 ale_style;
    u32 read_timeout;
    u32 reset_timeout;
};

struct NAND_OTP_SECTOR {
    u32 sector;  // the host's sector number of the OTP page
    u32 block;
    u32 page;
    u32 column;
};

struct NAND_OTP_Info {
    u32 num_pages;
    u8 entry_cmd_count;
    u8 entry_cmd[11];
    u32 flags;  // kOtpReadConfirm, kOtpProgConfirm
    u8 read_confirm;
    u8 prog_confirm;
    u8 reserved[14];
    const NAND_OTP_SECTOR* sectors;

    static constexpr u32 kOtpReadConfirm = 1U << 0;
    static constexpr u32 kOtpProgConfirm = 1U << 1;
};

struct NandDieInfo {
    u32 dev_id;
    u32 pin_ce;
    u32 first_blk;
    u32 last_blk;
    u32 reserved[4];
};
