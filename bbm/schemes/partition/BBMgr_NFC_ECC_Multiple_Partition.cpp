// The generic partition layout with a mark table of its own, offered on every geometry, and
// zero-filled bad blocks.
#include "bbm/schemes/partition/BBMgr_GenericMPF.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_NFC_ECC_Multiple_Partition"

namespace {
constexpr u32 kMarkEntries = 64;
constexpr u32 kX8SecondMark = 53;
constexpr u32 kX8End = 54;
constexpr u32 kX16SecondMark = 5;
constexpr u32 kX16End = 6;
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition final : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_GenericMPF(p, markOffset) {
        BuildOwnTable();
    }

    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_own_marks; }

protected:
    // The generic table is never offered here.
    u16* MakeMarkTable() override { return nullptr; }

private:
    // x8: spare byte 0 or 53 erased; x16: spare word 0 or 5. The table keeps its length on every
    // spare area: the engine judges no word past the page.
    void BuildOwnTable() {
        u32 second = kX16SecondMark;
        u32 end = kX16End;
        if (m_dev_word_size == 1) {
            second = kX8SecondMark;
            end = kX8End;
        } else if (m_dev_word_size != 2) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "device data width specified niether 16 nor 8!?");
        }
        const u16 code = m_dev_word_size == 1 ? BBMARK_CODE_LOW_ANY : BBMARK_CODE_WORD_ANY;
        for (u16& c : m_own_marks) {
            c = BBMARK_CODE_UNCHECKED;
        }
        m_own_marks[0] = code;
        m_own_marks[second] = code;
        m_own_marks[end] = BBMARK_CODE_END;
    }

    u16 m_own_marks[kMarkEntries] = {};
};

BB_SCHEME(BBMgr_NFC_ECC_Multiple_Parition, 0x81, "NFC MPF");
