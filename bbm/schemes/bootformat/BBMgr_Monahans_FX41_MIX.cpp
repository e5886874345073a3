// The first M blocks under the Monahans relocation table, the blocks up to the reserve under
// FlashFX 4.1 shifted by M, and the last R blocks the Monahans reserve. Both sub-schemes come from
// the registry and sit in the pool after this one.
//
//   blocks            owner                     numbering inside the owner
//   0 .. M-1          Monahans BBM (0x6c)       the same
//   M .. D-R-1        FlashFX 4.1 (0xd2)        block - M; its two map blocks at the end
//   D-R .. D-1        the Monahans reserve      the same
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Monahans_FX41_MIX"

namespace {

constexpr int kMonahansId = 0x6c;
constexpr int kFx41Id = 0xd2;
constexpr u32 kSignatureAt = 2048;
// Page 0 of each FlashFX map block carries this in its first spare bytes, in buffer order on
// both bus widths.
constexpr u8 kMapSignature[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

class BBMgr_Monahans_FX41_MIX final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Monahans_FX41_MIX() override {
        dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
        // Release does not scrub, so the later buffer may go first.
        if (m_monahans_p != nullptr) {
            m_monahans_p->DeleteObj();
            m_monahans_p = nullptr;
        }
        if (m_fx41_p != nullptr) {
            m_fx41_p->DeleteObj();
            m_fx41_p = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi) override {
        DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
        u8* all[4] = {};
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, all, ipi);
        data = all[0];
        return rc;
    }
    int ReportBadBlock(u16 dutMask, u32 blk) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    u8 QueryExpOnChipECCState(int blk) override { return static_cast<u32>(blk) < m_monahans_blocks ? 0 : 0x0F; }

    BadBlockMgr* m_monahans_p = nullptr;
    BadBlockMgr* m_fx41_p = nullptr;
    u32 m_monahans_blocks = 6;
    u32 m_reserved_blocks = 5;

private:
    [[nodiscard]] BB_SCHEME_PARAMS Geometry() const {
        return {m_dev_blocks,  m_img_blocks,    m_pages_per_blk, m_blk_bad_max,
                m_page_size,   m_spare_size,    m_api_p,         static_cast<u8>(m_dev_width),
                m_die_start,   m_die_img_start, m_die_end,       m_die_img_end,
                m_dev_max_size};
    }
    // The first FlashFX map block in this scheme's numbering.
    [[nodiscard]] u32 FirstMapBlock() { return m_fx41_p->NumBlocksProgGet() + m_monahans_blocks - 2; }
};

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    QueryFn query = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(id, &query)) {
        LM_RAISE(params->api_p, EXC_ALG_ERROR, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
    }
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetName(query, &name)) {
        LM_RAISE(params->api_p, EXC_ALG_ERROR, "Error, BBM not contructed");
    }
    EvtLogFmt(params->api_p, "Bad blocking scheme = %s", name);
    BadBlockMgr* made = nullptr;
    if (!BadBlockMgr::BBSchemeContruct(query, params, &made) || made == nullptr) {
        LM_RAISE(params->api_p, EXC_ALG_ERROR, "Error, BBM not contructed");
    }
    return made;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Only 2048 page devices supportted by this BBM now");
    }
    m_monahans_blocks = 6;
    m_api_p->SFValueGet("MONFX41_MIX: Monahans blocks", &m_monahans_blocks);
    m_reserved_blocks = m_monahans_blocks - 1;
    m_api_p->SFValueGet("MON: Number of Reserved blocks", &m_reserved_blocks);
    // The FlashFX area must keep at least one block, or its geometry would wrap.
    const u64 outside = u64{m_reserved_blocks} + m_monahans_blocks;
    if (outside >= m_dev_blocks || outside >= m_img_blocks) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Monahans and reserved blocks leave no FlashFX area");
    }
    EvtLogFmt(m_api_p,
              "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for BB(at the "
              "end of the chip)\n",
              static_cast<int>(m_monahans_blocks), static_cast<int>(m_reserved_blocks));
    if (m_monahans_p == nullptr) {
        BB_SCHEME_PARAMS whole = Geometry();
        m_monahans_p = Construct(&whole, kMonahansId);
    }
    if (m_fx41_p == nullptr) {
        BB_SCHEME_PARAMS area = Geometry();
        area.dev_blocks = m_dev_blocks - static_cast<u32>(outside);
        area.img_blocks = m_img_blocks - static_cast<u32>(outside);
        m_fx41_p = Construct(&area, kFx41Id);
    }
    if (m_monahans_p == nullptr) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Monahans not contructed");
    }
    m_monahans_p->Initialize();
    m_monahans_p->NewImageDataNotify();
    if (m_fx41_p == nullptr) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "FX41 not contructed");
    }
    m_fx41_p->Initialize();
    m_fx41_p->NewImageDataNotify();
    m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, FirstMapBlock(), true);
    m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, FirstMapBlock() + 1, true);
    m_api_p->SectorSelectCommit();
}

u32 BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    const u32 fx = m_fx41_p != nullptr ? m_fx41_p->NumBlocksProgGet() + m_monahans_blocks : m_dev_blocks;
    u32 n = m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
    return n < fx ? n : fx;
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk;
    }
    if (logBlk < m_monahans_blocks) {
        m_monahans_p->BlockNumTranslate(logBlk, physBlk);
        return;
    }
    if (logBlk < m_dev_blocks - m_reserved_blocks) {
        m_fx41_p->BlockNumTranslate(logBlk - m_monahans_blocks, physBlk);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] += m_monahans_blocks;
        }
        if (logBlk >= FirstMapBlock()) {
            dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(logBlk),
                      static_cast<int>(physBlk[0]));
        }
        return;
    }
    LM_RAISE(m_api_p, EXC_ALG_ERROR, "BlockNumTranslate() blk over range!");
}

int BBMgr_Monahans_FX41_MIX::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
    }
    mode = DATA_MODE_ALL_DUTS;
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    if (blk < FirstMapBlock() || page != 0) {
        return m_monahans_p->PageDataGet(blk, page, mode, data, ipi);
    }
    if (blk < m_dev_blocks - m_reserved_blocks) {
        const int rc = m_fx41_p->PageDataGet(blk - m_monahans_blocks, 0, mode, data, ipi);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (data[d] != nullptr) {
                std::memcpy(data[d] + kSignatureAt, kMapSignature, sizeof kMapSignature);
            }
        }
        return rc;
    }
    LM_RAISE(m_api_p, EXC_ALG_ERROR, "PageDataGet() block_num over range!");
    return 0;
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 dutMask, u32 blk) {
    int rc = BadBlockMgr::ReportBadBlock(dutMask, blk);
    if (rc != 0) {
        return rc;
    }
    if (m_monahans_p != nullptr) {
        rc = m_monahans_p->ReportBadBlock(dutMask, blk);
    }
    if (m_fx41_p != nullptr && blk >= m_monahans_blocks && blk < m_dev_blocks - m_reserved_blocks) {
        rc = m_fx41_p->ReportBadBlock(dutMask, blk - m_monahans_blocks);
    }
    return rc;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_monahans_p != nullptr) {
        m_monahans_p->NewDevicesNotify();
    }
    if (m_fx41_p != nullptr) {
        m_fx41_p->NewDevicesNotify();
    }
}

int BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    int rc = BadBlockMgr::BadBlocksReadNotify();
    if (rc == 0 && m_monahans_p != nullptr) {
        rc = m_monahans_p->BadBlocksReadNotify();
    }
    if (rc == 0 && m_fx41_p != nullptr) {
        rc = m_fx41_p->BadBlocksReadNotify();
    }
    return rc;
}

BB_SCHEME(BBMgr_Monahans_FX41_MIX, 0xec, "Monahans_FX41_MIX");
