// The two "PAN No Map" schemes: a boot area at the start of the device, found from the page
// geometry, whose top blocks are the reserve. The k-th bad block of the user part of the boot area
// takes the k-th good block counted down from the top of the boot area; every other block maps to
// itself. The two differ in which bad blocks they count against which allowance.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

namespace pan {

class PanNoMap : public BadBlockMgr {
public:
    // `source` names the scheme's own file in its errors.
    PanNoMap(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* source);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

protected:
    // Reads the scheme's own parameters, after the base Initialize.
    virtual void ReadParameters() {}
    // Posts the scheme's message when socket d has more bad blocks than it allows; answers
    // whether it did.
    virtual bool TooMany(u32 d) = 0;

    u32 m_boot_area_blks = 0;
    u32 m_reserved_blks = 0;

private:
    // Builds socket d's map; false when its reserve runs out, the rest then left in place.
    bool MapSocket(u32 d);

    const char* m_source;
    layout::SocketBlockMaps m_blk_map;
};

}  // namespace pan
