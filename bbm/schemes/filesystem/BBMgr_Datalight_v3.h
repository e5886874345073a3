// FlashFX 3.0: a reserve in proportion to the device, every bad reserve block marked, the highest
// good pair and the replacements around it, the reserve size in the page, x16 pages swapped.
#pragma once

#include "bbm/schemes/filesystem/FlashFx.h"

class BBMgrDatalight_v3 : public FlashFxScheme {
public:
    BBMgrDatalight_v3(const BB_SCHEME_PARAMS& p, u32 markOffset);

    // On x16 a block is good when the low byte of spare word 0 or of spare word 2 reads erased.
    int HasSpecialBBmark() override { return m_dev_word_size == 2 ? 1 : 0; }
    u16* GetSpecialBBmark() override;
};
