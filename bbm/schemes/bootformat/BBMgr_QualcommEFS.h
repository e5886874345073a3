// Boot/code skipped from block 0, the file system skipped from its fixed device block, the padding
// between them left out; the device's file-system start block must be good.
#pragma once

#include "bbm/schemes/bootformat/QualcommEfsLayout.h"

class BBMgr_QualcommEFS : public QualcommEfsLayout {
public:
    BBMgr_QualcommEFS(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_QualcommEFS(p, markOffset, kVariant) {}
    ~BBMgr_QualcommEFS() override { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

protected:
    BBMgr_QualcommEFS(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
        : QualcommEfsLayout(p, markOffset, variant) {}

private:
    static constexpr Variant kVariant{"..\\BBMgr_QualcommEFS", false, true, true, false};
};
