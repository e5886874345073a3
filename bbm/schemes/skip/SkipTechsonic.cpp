#include "bbm/schemes/skip/SkipTechsonic.h"

#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

const char* const SkipTechsonic::m_spec_func_offset = "device blocks offset";

void SkipTechsonic::Initialize() {
    BBMgr_Skip::Initialize();
    for (auto& page : m_list_page_p) {
        if (page == nullptr) {
            page.reset(new u8[m_page_sz_bytes]);
        }
    }
    u32 offset = 0;
    m_api_p->SFValueGet(m_spec_func_offset, &offset);
    // The blocks passed over must leave room for the image: a larger offset wraps the count.
    if (u64{offset} + m_blk_bad_max >= m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_format.source, "'%s' %u leaves no block for the image",
                 m_spec_func_offset, offset);
    }
    m_dev_blocks_offset = offset;
    if (m_format.selects_list_block) {
        const u32 list = NumBlocksProgGet() - 1;
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, list, true);
        m_api_p->SectorEnableSet(SECTOR_CLASS_ERASE, list, true);
        m_api_p->SectorSelectCommit();
    }
}

void SkipTechsonic::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    if (IsListBlock(logBlk)) {
        BBMgr_Skip::BlockNumTranslate(0, physBlk, 0);
        return;
    }
    BBMgr_Skip::BlockNumTranslate(logBlk + m_dev_blocks_offset + 1, physBlk, 0);
}

int SkipTechsonic::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_format.source, nullptr);
        return 0;
    }
    if (!IsListBlock(blk)) {
        return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        data[d] = m_list_page_p[d].get();
    }
    return 0;
}

int SkipTechsonic::BadBlocksReadNotify() {
    int result = BBMgr_Skip::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    // The list block and the passed-over blocks come before the image: a chip with as many bad
    // blocks as the allowance has one good block too few for the last image block.
    if (FailSocketsPastTheDevice(DataBlocks() + m_dev_blocks_offset, 0) != 0) {
        result = 1;
    }
    const u32 capacity = (m_mainarea_sz_bytes - EntriesAt()) / 2;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // A list that runs into the spare area would carry the bad-block mark's bytes.
        if (m_bad_blk_listed[d] > capacity &&
            !FailSocket(d, "Bad block list of Skt%d does not fit its page", static_cast<int>(SocketNumChange(d + 1)))) {
            result = 1;
        }
        BuildListPage(d);
    }
    return result;
}

void SkipTechsonic::BuildListPage(u32 d) {
    u8* p = m_list_page_p[d].get();
    const u32 listed = m_bad_blk_listed[d];
    std::memset(p, 0xFF, m_page_sz_bytes);
    std::memcpy(p, m_format.tag, 13);
    p[13] = 0x00;
    if (m_format.count_bytes == 1) {
        p[16] = static_cast<u8>(listed + 1);
    } else {
        layout::PutLe16(p + 16, listed + 1);
    }
    const u32 at = EntriesAt();
    p[at - 2] = 0x00;
    p[at - 1] = 0x00;
    const u32 capacity = (m_page_sz_bytes - at) / 2;
    for (u32 j = 0; j < listed && j < capacity; ++j) {
        layout::PutLe16(p + at + 2 * j, m_bad_blk_list[d][j].block);
    }
}
