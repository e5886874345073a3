// The layout the Qualcomm EFS schemes share: a boot/code partition skipped from block 0, a
// padding that is never written, and a file system skipped from a fixed device block S upward,
// so that it starts at S whatever the bad blocks below. Every page carries the image's bytes.
//
//   logical blocks          physical blocks (per socket)
//   0 .. B-1                the first B good blocks from block 0
//   B .. I-1 (padding)      none, or (mapped padding) the good blocks after the boot, below S
//   max(B, I) .. program    the good blocks from S upward
#pragma once

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"

class QualcommEfsLayout : public BBMgr_Qualcomm {
public:
    // What the three schemes do differently.
    struct Variant {
        const char* source;   // the scheme's own source file, for its errors
        bool map_padding;     // the padding continues the boot blocks below S
        bool check_too_many;  // "Found too many bad blocks"
        bool check_fs_start;  // block S must be good
        bool check_reserved;  // no more bad blocks on the whole device than the padding holds
    };

    QualcommEfsLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant);
    ~QualcommEfsLayout() override = default;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    int BadBlocksReadNotify() override;

    u32 m_img_fs_start = 1023;
    u32 m_dev_fs_start = 1023;
    u32 m_padding = 0;
    u32 m_boot_size = 900;
    const char* m_spec_func_dev_start = "EFS: Device Start block";
    const char* m_spec_func_img_start = "EFS: Image Start block";
    const char* m_spec_func_boot_size = "EFS: Boot/Code Partition Size";
    layout::SocketBlockMaps m_efs_map_p;

protected:
    void MapBlocks();

private:
    // The checks of socket d; false when it failed and the host answered stop.
    bool CheckSocket(u32 d);
    // Maps the padding of socket d over the good blocks from `p` below S; answers where it stopped.
    u32 MapPadding(u32 d, u32 p);
    void RestoreErase();

    const Variant& m_variant;
    // Physical blocks this scheme took out of the erase selection, one byte a block.
    layout::OwnedArray<u8> m_erase_cleared;
};
