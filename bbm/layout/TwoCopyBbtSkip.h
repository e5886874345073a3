// The frame of the schemes that write the two-copy "BBT" table (TwoCopyBbt.h) into the two highest
// good blocks and map every logical block through a per-socket block map: the derived scheme fills
// the map of the image's blocks, this base adds the table blocks, builds the pages and hands them
// out, and fails a socket whose selected blocks collide or leave the device.
#pragma once

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/TwoCopyBbt.h"

namespace layout {

class TwoCopyBbtSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    void NewDevicesNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;

protected:
    // Checks that the bitmap holds the device (553) and takes the maps when they are missing; the
    // errors name the caller's place `at`, as do AttachTable's.
    void TakeMaps(Where at);
    // Takes the host's data buffer for the table (545 when short).
    void AttachTable(Where at) { m_table.Attach(m_api_p, at, m_mainarea_sz_bytes, m_spare_sz_bytes); }
    // After the derived scheme filled the maps of the image's blocks: places the table copies,
    // builds every socket's pages and checks each socket's selected blocks; answers 1 when the
    // host said stop for a socket that FailMapped reported. The check's work memory comes at `at`.
    int FinishMaps(Where at);
    // Reports socket d, whose selected logical block `logical` collides or leaves the device;
    // answers the host's go-on.
    virtual bool FailMapped(u32 d, u32 logical) = 0;

    SocketBlockMaps m_map;
    TwoCopyBbt m_table;
};

}  // namespace layout
