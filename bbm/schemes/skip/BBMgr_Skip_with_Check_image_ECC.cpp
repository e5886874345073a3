// Skips bad blocks, except that logical block 0 is always physical block 0: the boot code reads
// it there whatever its mark says, so a bad block 0 fails no socket.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_with_Check_image_ECC final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_with_Check_image_ECC() override { dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n"); }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk) override {
        if (logBlk == 0) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = 0;
            }
            return;
        }
        BBMgr_Skip::BlockNumTranslate(logBlk, physBlk, startBlk);
    }
    int NeedBBMStyleErase() override { return 1; }

    // The base checks without the one for block 0.
    int BadBlocksReadNotify() override {
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            const int socket = static_cast<int>(SocketNumChange(d + 1));
            bool go_on = true;
            if (m_bad_blk_listed[d] > m_blk_bad_max) {
                go_on = FailSocket(d, "To many bad blocks on Skt%d, need:%d blocks", socket,
                                   static_cast<int>(m_bad_blk_listed[d] + 1));
                m_bad_blk_listed[d] = m_blk_bad_max;
            } else {
                for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                    const u32 b = m_bad_blk_list[d][i].block;
                    if (b != 0 && b >= m_good_area_start && u64{b} < u64{m_good_area_start} + m_good_area_blks) {
                        go_on = FailSocket(d, "Bad block in Required good block area on Skt%d", socket);
                        break;
                    }
                }
            }
            if (!go_on) {
                result = 1;
            }
        }
        return result;
    }
};

BB_SCHEME(BBMgr_Skip_with_Check_image_ECC, 0xFE, "Skip with Check image ECC");
