/*
 * Builds the mark table once, before or after the base initialisation as the scheme asks, and
 * blanks the data of pages a scheme leaves out. The free functions turn a socket index or a spare
 * size into a host report or error.
 */
#include "bbm/schemes/skip/SkipCommon.h"

#include "framework/Report.h"

namespace skip {

bool PostAndReport(FlashProgAPI* api, u32 d, u32 address, u16 data, const char* text) {
    if (text != nullptr) {
        api->EvtLogPost(text);
    }
    return ReportSockets(api, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), address, data);
}

void RequireSpareWords(FlashProgAPI* api, Where at, u32 spareWords, u32 words) {
    if (spareWords < words) {
        RaiseFmt(api, EXC_CONFIG, at.line, at.file, "spare area of %u words too small for this scheme, %u needed",
                 spareWords, words);
    }
}

}  // namespace skip

void SkipWithMarkTable::Initialize() {
    if (TableFirst()) {
        BuildTableOnce();
    }
    BBMgr_SkipLayout::Initialize();
    BuildTableOnce();
}

int SkipLeavingPages::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    // Must follow the base call, since LeavesOut is handed data[0]; that one answer blanks every
    // socket.
    if (LeavesOut(blk, page, data[0])) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = nullptr;
        }
    }
    return rc;
}
