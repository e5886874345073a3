#include "bbm/schemes/bootformat/QualcommEfsLayout.h"

#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "framework/Report.h"

QualcommEfsLayout::QualcommEfsLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
    : BBMgr_Qualcomm(p, markOffset), m_variant(variant) {}

void QualcommEfsLayout::Initialize() {
    BadBlockMgr::Initialize();
    m_api_p->SFValueGet(m_spec_func_dev_start, &m_dev_fs_start);
    m_api_p->SFValueGet(m_spec_func_img_start, &m_img_fs_start);
    m_api_p->SFValueGet(m_spec_func_boot_size, &m_boot_size);
    if (m_img_fs_start > m_dev_fs_start) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Device FS start is less than the Image FS start.");
    }
    // A boot partition past S, or S past the device, would wrap the padding or leave the map.
    if (m_boot_size > m_dev_fs_start || m_dev_fs_start > m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                 "Boot/Code partition or FS start outside the device.");
    }
    m_padding = m_dev_fs_start - m_boot_size;
    if (m_efs_map_p.empty()) {
        m_efs_map_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
    }
    m_efs_map_p.Fill(0xFF);
    if (m_variant.map_padding && m_erase_cleared.empty()) {
        m_erase_cleared.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
        m_erase_cleared.Fill(0);
    }
    for (u32 k = m_boot_size; k < m_img_fs_start; ++k) {
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, k, false);
    }
    m_api_p->SectorSelectCommit();
}

void QualcommEfsLayout::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    if (logBlk >= m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_variant.source, nullptr);
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 phys = m_efs_map_p[d][logBlk];
        // The engine reads the padding although it is never programmed; it lands where it lies.
        physBlk[d] = phys == layout::kNoBlock ? logBlk : phys;
        if (OffDeviceWhileActive(d, physBlk[d])) {
            RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_variant.source, nullptr);
        }
    }
}

bool QualcommEfsLayout::CheckSocket(u32 d) {
    const u32 n = m_bad_blk_listed[d];
    const int socket = static_cast<int>(MAX_SOCKET_NUM - d);
    if (m_variant.check_too_many && n > m_blk_bad_max) {
        return FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                          socket, static_cast<int>(m_blk_bad_max));
    }
    if (m_variant.check_fs_start && IsListedBad(d, m_dev_fs_start)) {
        return FailSocket(d, "Device FS Start block is bad on DUT %d.", socket);
    }
    if (m_variant.check_reserved && (n > m_blk_bad_max || n > m_padding)) {
        return FailSocket(d, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n), socket);
    }
    const u32 below = layout::CountBad(*this, d, 0, m_dev_fs_start + 1);
    if (below > m_padding) {
        return FailSocket(d,
                          "There are too many bad blocks before the FS start on the device need:%d blocks of padding "
                          "on DUT%d \n",
                          static_cast<int>(m_padding), socket);
    }
    return true;
}

int QualcommEfsLayout::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) {
        return base;
    }
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!CheckSocket(d)) {
            result = 1;
        }
    }
    // After "go on" the good sockets still need their maps; a failed one is switched off.
    if (result == 0) {
        MapBlocks();
    }
    return result;
}

u32 QualcommEfsLayout::MapPadding(u32 d, u32 p) {
    u32* map = m_efs_map_p[d];
    for (u32 k = m_boot_size; k < m_img_fs_start; ++k) {
        while (p < m_dev_fs_start && IsListedBad(d, p)) {
            ++p;
        }
        map[k] = p;
        if (p >= m_dev_fs_start) {
            map[k] = layout::kNoBlock;
            if (m_erase_cleared[k] == 0 && m_api_p->SectorEnableGet(SECTOR_CLASS_ERASE, k)) {
                m_erase_cleared[k] = 1;
            }
        }
        ++p;
    }
    return p;
}

void QualcommEfsLayout::RestoreErase() {
    for (u32 k = 0; k < m_dev_blocks; ++k) {
        if (m_erase_cleared[k] != 0) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_ERASE, k, true);
            m_erase_cleared[k] = 0;
        }
    }
    // The walk below asks the committed selection.
    m_api_p->SectorSelectCommit();
}

void QualcommEfsLayout::MapBlocks() {
    if (m_variant.map_padding) {
        RestoreErase();
    }
    m_efs_map_p.Fill(0xFF);
    const u32 count = NumBlocksProgGet();
    const u32 fs_first = m_boot_size > m_img_fs_start ? m_boot_size : m_img_fs_start;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_efs_map_p[d];
        u32 p = 0;
        for (u32 k = 0; k < m_boot_size && k < count; ++k) {
            p = layout::NthGoodUp(*this, d, p, 0);
            map[k] = p++;
        }
        if (m_variant.map_padding) {
            MapPadding(d, p);
        }
        // The list position may rest on a bad padding block: the file system takes the good
        // blocks from S upward.
        p = m_dev_fs_start;
        for (u32 k = fs_first; k < count; ++k) {
            p = layout::NthGoodUp(*this, d, p, 0);
            map[k] = p++;
        }
    }
    if (m_variant.map_padding) {
        // Erase is physical: a block that holds boot data on some socket stays selected.
        for (u32 k = 0; k < m_dev_blocks; ++k) {
            if (m_erase_cleared[k] == 0) {
                continue;
            }
            bool boot_data = false;
            for (u32 d = 0; d < MAX_SOCKET_NUM && m_boot_size > 0; ++d) {
                boot_data = boot_data || (k <= m_efs_map_p[d][m_boot_size - 1] && !IsListedBad(d, k));
            }
            if (boot_data) {
                m_erase_cleared[k] = 0;
            } else {
                m_api_p->SectorEnableSet(SECTOR_CLASS_ERASE, k, false);
            }
        }
    }
    m_api_p->SectorSelectCommit();
}
