// The NAND device engine: one object drives up to four sockets through the controller and lays the
// user's image out with a bad-block scheme. Each operation lives in a source file of its own.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "framework/HostArray.h"
#include "framework/LM_Phapi.h"
#include "include/FlashAlg64.h"
#include "nandapi/NANDAPI.h"
#include "stdnand/NandCmd.h"
#include "stdnand/StdNandParams.h"

class alignas(kPoolAlign) StdNand : public FlashAlg64 {
public:
    using DATA_MODE_E = BadBlockMgr::DATA_MODE_E;

    // The five die values, in the order die start, image start on the die, die end, image end on
    // the die, device size limit.
    struct DieValues {
        u64 die_start = 0;
        u64 die_img_start = 0;
        u64 die_end = 0;
        u64 die_img_end = 0;
        u64 dev_max_size = 0;
    };

    // ---- construction (forms 1 to 5) ---------------------------------------------------------
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParams* params, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params, const DieValues& die,
            bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
            const NAND_OTP_Info* otp, const DieValues& die, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
            const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* params,
            const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, const DieValues& die,
            bool use8BitMarking);
    ~StdNand() override;

    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParams* params,
                              bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                              const DieValues& die, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                              const NAND_OTP_Info* otp, const DieValues& die, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                              const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* params,
                              const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                              const DieValues& die, bool use8BitMarking);

    // ---- the host's operations ----------------------------------------------------------------
    int Program(ImagePageInfo& window) override;
    int Verify(ImagePageInfo& window) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& window) override;
    bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;
    void Initialize() override;
    u32 AlgoTypeGet() override { return m_algo_type & ALGO_TYPE_MASK; }
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;
    using FlashAlg64::EraseBlock;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // ---- the engine's own virtual steps ------------------------------------------------------
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(u32 blk, u32* dieBlocks, u32 page);
    virtual int EraseBlock(u32 blk, u32* dieBlocks, u32* physBlk);
    virtual int ProgramBlock_Std(ImagePageInfo& window, u32 blk, u32* dieBlocks);
    virtual int ProgramBlock_SM(ImagePageInfo& window, u32 blk, u32* dieBlocks);
    virtual int VerifyBlock_Std(ImagePageInfo& window, u32 blk, u32* dieBlocks);
    virtual int VerifyBlock_SM(ImagePageInfo& window, u32 blk, u32* dieBlocks);
    virtual int PreProgVeriBlocks();
    virtual void PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& window);
    virtual int VerifyOTP(ImagePageInfo& window);
    virtual int ReadOTP(ImagePageInfo& window);
    virtual int BlockNumTranslate(u32 blk, u32* phys, u32* dieBlocks, u32* dieIdx);
    virtual u8 MisCompare(DEV_OP_E op, u8 dutMask, u32 addr, u16 data);
    virtual int CheckDieExist(u32 die, u32* dieIdx);
    virtual int SwitchToDie(u32 die, u32* dieIdx);
    virtual int GetBBMarkPages(int blk);
    virtual int GetRealBBMarkPage(int blk, int i);

    // ---- initialisation -------------------------------------------------------------------------
    void InitAPIParams(NAND_API_PARMS* parms);
    // The controller's state machine (when it has one) and pins, as initialisation and every
    // power-up set them up.
    void SetUpController();

    // ---- command primitives and socket control ----------------------------------------------------
    static u32 DeviceAddrCompute(u32 blk, u32 page) { return (blk << 12) | page; }
    int BusyWait(int polls, DEV_OP_E op, int addr, bool report);
    int BlkAddSet(u8 cmd, bool wait, u32 blk, u32 page, u32 polls, bool rowOnly);
    int BlkAddSet(u8 cmd, bool wait, u32 blk, u32 dieBlocks[4], u32 page, u32 polls, bool rowOnly);
    int ResetDie();
    int ResetDevice();
    int SetDutsState(u32 wanted);
    void DisableAllDutsExcept(int keep, bool disabled[4]);
    void EnableDutsExcept(int keep, const bool disabled[4]);
    static int GetSocketEnumFromWord(u16 n) { return n <= 4 ? n : 0; }
    // reportBusy: the form that writes a scheme's mark pages, with no abort check before the data
    // and a socket still busy after the page reported as a program failure.
    int PageProgramDut(int dut, u32 blk, u32 dieBlocks[4], u32 page, const u8* data, u32 words,
                       bool reportBusy = false);
    void SetChipECC(u8 dutMask);
    u8 QueryExpOnChipECCState(int blk);
    void GetDutsValue(u16 out[4]);
    void GenerateDevAddr(const u32 dieBlocks[4], u32 page, u32 out[5]);
    // The address bytes of one socket's row and column for the device's address style; answers
    // how many there are (0 for a style above 7).
    u32 AddressBytes(u32 dieBlock, u32 page, u32 column, bool rowOnly, u8 out[5]) const;
    // Command cycle, per-socket address cycles, and the chip-enable pin.
    void SendCommand(u8 cmd);
    void SendAddress(const u8 bytes[4][5], u32 count);
    void SendCommonAddress(u8 value);
    void SendAddressOf(const u32 dieBlocks[4], u32 page, u32 column, bool rowOnly);
    // Address cycles with interrupts left enabled, whatever the device description says.
    void SendAddressNoIrqMask(const u8 bytes[4][5], u32 count);
    void CeSet(PIN_LEVEL_E level);
    void CePulse();
    // The socket list of a mask for event-log texts: "1, " for bit 3 ... "4, " for bit 0.
    static void SocketList(u8 mask, char* out, u32 size);
    u32 DieCount() const;
    bool TwoCycleRead() const;

    // ---- power, identification, detection, marking ----------------------------------------------
    int IDCheckLoop(int count);
    void IdReadCommand();
    int BadBlockMemUpdate(u8* BadBlockInfo_p);
    u16 SpecialBBmarkCompare(const u16* codes);
    // Whether spare word `word` of a mark table lies inside the page. A table may run past the
    // spare area: the codes of the words beyond are walked and counted, but nothing is read for
    // them, on the chip or in the image, and they judge no block, good or bad.
    bool MarkWordInPage(u32 word) const { return word < m_SpareSize; }
    void CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page, const u16* codes);
    bool IsBlockBad(u32 dut, u32 blk);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    // Calls `each(blk, dieBlocks)` for every block that power-up found bad on some socket, die by
    // die with the die switched to; raises 32 where the die table runs past the map.
    template <class Each>
    void EachPowerUpBadBlock(Each each) {
        for (u32 die = 0; die < DieCount(); ++die) {
            SwitchToDie(die, nullptr);
            for (u32 blk = m_pDieInfo[die].first_blk; blk <= m_pDieInfo[die].last_blk; ++blk) {
                if (blk >= m_DevBlocks) {
                    (void)IsBlockBad(0, blk);  // raises 32: the die table runs past the map
                    return;
                }
                if (m_PrimaryBadBlockInfo_p[blk] == 0) {
                    continue;
                }
                u32 die_blocks[4];
                BlockNumTranslate(blk, nullptr, die_blocks, nullptr);
                each(blk, die_blocks);
            }
        }
    }
    // A host page buffer of the device's page with its spare area, filled with `byte`; raises
    // 553 "No enough memory allocated\n" without one, and answers false.
    bool FilledPage(HostArray<u8>& page, u8 byte);
    void AddNewBadBlocksToTable(u8* map);
    // Steps of detection: the per-block ID check (1: the host said stop), the page read of the
    // scheme styles (1: abandoned), the two scheme walks and the engine's own scan of the marks
    // (0 done, 1 a stop met at a page, 2 stopped: detection ends at once).
    int SafetyIdCheck(u32 blk, bool pageCheck, u32& marksFound);
    int SchemePageRead(u32 blk, u32 dieBlocks[4], u32 page, bool tableWalk);
    void BBTableWalk(u32& marksFound);
    void BBPageCheckWalk(u32& marksFound);
    int BBMarkScan(u8* map, bool imgOrder, u32& marksFound);

    // ---- program, erase, verify, read, blank check ----------------------------------------------
    int Program_Std(ImagePageInfo& window);
    int Program_SM(ImagePageInfo& window);
    u8 CheckDutlife(DATA_MODE_E mode, u8* const data[4]);
    void PageProgramGang(const u8* data, u32 words);
    void PageProgramSet(u8* const data[4], u32 words);
    // One page as the scheme hands it out for programming or verifying.
    struct ProgPage {
        u32 words = 0;
        DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        u8 mask = 0;  // sockets with data; 0x0F: all
    };
    // The page's words, data and sockets; answers the sockets with data (0: none).
    u8 FetchPage(ImagePageInfo& window, u32 blk, u32 page, ProgPage& p);
    // The page's data and sockets, with the data-file mark check of a mark page; false when the
    // page is skipped as free or no socket gets data.
    bool FetchProgPage(ImagePageInfo& window, u32 blk, u32 page, ProgPage& p);
    // The status of the page program in progress: by software, or from the state machine while it
    // programs. 0, or 6 when a socket failed and the host said stop.
    int ProgStatusOf(u32 blk, u32 page, bool bySM);
    // Status polls after 70h with the compare registers loaded: the failing sockets, 0 for none.
    // Reads the gang port up to `polls` times until no socket differs from the expected status
    // (sending the status command again between reads when the device asks for it); answers the
    // sockets that still differ.
    u16 PollStatus(int polls);
    u16 PollProgStatus();
    int EraseUsingBBM();
    int EraseFullDevice();
    int CheckBlockFreePages(ImagePageInfo& window, u32 blk);
    int CheckPageFree(const u8* data, u32 blk, u32 page, u16 words);
    bool SkipPageAsFree(u32 blk, u32 page);
    int Verify_Std(ImagePageInfo& window);
    int Verify_SM(ImagePageInfo& window);
    int PageVerifyGang(u32 blk, u32 page, const u8* data, u32 words);
    int PageVerifySet(u32 blk, u32 page, u8* const data[4], u32 words);
    u16 ProcessVerifyBitFail(u32 blk, u32 page, u16 failMask, int* counts[4]);
    int BlankCheck_Std();
    int BlankCheck_SM();
    int PV_SB(ImagePageInfo& window, DEV_OP_E op);
    int SB_Seek(u64 imageAddr, int& fillLevel, int& requiredLevel, int& unused, u32& ringAddr);
    int CreatePseudoImagePageInfo(ImagePageInfo& window, int blk, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& window);
    // Reads page `page` of a translated block on all sockets, leaving the devices in data output.
    // `extra30`: devices with dev_flags bit 4 get 30h once more (verify and read, not blank check);
    // `irqOff`: external interrupts stay off until the read command has gone out. Answers 0, or 1
    // when a device did not become ready.
    int PageRead(u32 blk, u32 dieBlocks[4], u32 page, bool extra30, bool irqOff = false);
    // Programs one page by software from one buffer per socket (a null buffer: that socket gets
    // all ones); answers 0, or ALG_FAILED when a device did not become ready first. The caller
    // reads the page's status.
    int ProgramPagePerSocket(u32 blk, u32 dieBlocks[4], u32 page, u8* const data[4], u32 words);
    // The end (exclusive) of a verify window's logical blocks, clipped to the scheme's count.
    u32 VerifyRangeEnd(const ImagePageInfo& window);

    // The scheme's bit-error allowance a sector (capped by "Error bits allowed in one page") and
    // budget a socket for logical block `blk`, set for its verify; answers the budget.
    u32 SetBlockAllowance(u32 blk);
    // One logical block of an operation's block loop, translated.
    struct LoopBlock {
        u32 phys[4];
        u32 die_blocks[4];
        u32 die_idx[4];
    };
    enum class BlockStep { Skip, Stop, Go };
    // Enters logical block `blk`: Skip when the host has `hostBlk` unselected in class `cls`, Stop
    // when the host asks to stop, else Go with the block translated.
    BlockStep EnterBlock(int cls, u32 blk, u32 hostBlk, LoopBlock& b);
    // Runs `op` (answering nonzero on a failure) on each die of the block that exists and takes
    // the switch; answers false at the first failure.
    template <class Op>
    bool EachDie(u32* dieIdx, Op op) {
        for (u32 die = 0; die < DieCount(); ++die) {
            if (CheckDieExist(die, dieIdx) != 0 && SwitchToDie(die, dieIdx) != 0 && op() != 0) {
                return false;
            }
        }
        return true;
    }

    // Switches off at the host, for one page or block, the active sockets outside a mask, and
    // when it ends switches back on only those: sockets that SwitchToDie parked for another die
    // stay parked. A mask that holds all four sockets changes nothing.
    class SocketIsolation {
    public:
        SocketIsolation(StdNand& engine, u32 mask);
        ~SocketIsolation();
        SocketIsolation(const SocketIsolation&) = delete;
        SocketIsolation& operator=(const SocketIsolation&) = delete;

        // Whether a socket is left active.
        [[nodiscard]] bool AnyActive() const { return m_any; }
        // Switches off, for the rest of the isolation, the sockets outside `mask` as well;
        // answers whether a socket is left active.
        bool Narrow(u32 mask);
        void End();

    private:
        StdNand& m_engine;
        u32 m_off = 0;
        bool m_any = true;
        bool m_isolating = false;
    };

    // ---- data (the names every engine operation uses) -------------------------------------------
    BadBlockMgr* m_bb_mgr_p = nullptr;
    NANDHardwareAPI* m_nand_hw_p = nullptr;
    u32 m_AleStyle = 0;
    u32 m_DevBlocks = 0;
    u32 m_ImgBlocks = 0;
    u32 m_BlkBadMax = 0;
    u64 m_DieStart = 0;
    u64 m_DieImgStart = 0;
    u64 m_DevMaxSize = 0;
    u64 m_DieEnd = 0;
    u64 m_DieImgEnd = 0;
    u64 m_BlkOffset = 0;
    u64 m_SBNextImageAddr = ~u64{0};
    const NAND_OTP_Info* m_pOTPInfo = nullptr;
    u32 m_PagesPerBlk = 0;
    u32 m_PageSize = 0;
    u32 m_SpareSize = 0;
    u32 m_TotPageSize = 0;
    u32 m_TotPageSizeBytes = 0;
    u32 m_read_timeout = 0;
    u32 m_reset_timeout = 0;
    u32 m_WaitStates = 0;
    u32 m_ErrBitsAllowed = 0;
    u32 m_ErrBitsAllowedParam = 0;
    u32 m_ErrBitsBudget[4] = {};
    u32 m_pinCE = 0;
    u32 m_pinWE = 0;
    u32 m_pinOE = 0;
    u32 m_pinALE = 0;
    u32 m_pinCLE = 0;
    u32 m_pinSE = 0;
    const char* m_BBMName = nullptr;
    u16 m_DataCompMask = 0;
    u16 m_ReadyBit = NandCmd::StatusReady;
    u8 m_DataWidth = 16;
    u32 m_BadBlkmarkOffset = 0;
    u16 m_BBMarkCompMask = 0;
    u8 m_VerifyLevel = 1;
    u8 m_bUse8BitBadBlockMarking = 0;
    u8 m_bLegacyAdapter = 0;
    u8 m_bCheckBBMarkInDataFile = 0;
    u8 m_bInitialized = 0;
    u8 m_bVerifyAfterProg = 0;
    u8 m_bResetBeforeProg = 0;
    u8 m_bResetBeforeRead = 0;
    u8 m_bForceOTPBlankCheck = 0;
    u8 m_bReadDone = 0;
    u8 m_bProgramPassed = 0;
    u8* m_PrimaryBadBlockInfo_p = nullptr;
    u8* m_SecondaryBadBlockInfo_p = nullptr;
    platform::Reg16 m_DutReg_p[4];
    u32 m_MarkBadResult = 2;
    int* m_pMarkBadCount = nullptr;
    u32** m_pMarkBadList = nullptr;
    u8* m_pMarkPageBuf = nullptr;
    int m_nMarkPages = 0;
    u8* m_OrgBadBlockInfo_p = nullptr;
    u32 m_DisabledDutMask = 0;
    NandDieInfo* m_pDieInfo = nullptr;
    u8 m_FirstCallFlags = 0;
    u32 m_BBHandlingType = 0;
    u8 m_bFill00InitialBB = 0;
    u8* m_pPageFreeStatus = nullptr;
    u16* m_pBlockLastFreeSpaceBgnPage = nullptr;
    u8 m_bSkipFreePages = 0;
    u8 m_bSkipLastFreeSpace = 0;
    u32 m_uSdelayBusyPoll = 0;
    u32 m_BBMarkStyle = 0;
    u32 m_BBDetection = 0;
    u8* m_pPreProgBlocks = nullptr;
    u8 m_OnChipECCMask = 0xF0;
    u8 m_bHardwareECC = 0;
    u8 m_bNoSafetyIDCheck = 0;
    u32 m_nExtraIDs = 0;
    u16 m_ExtraIDs[10] = {};
    // The mark pages of the scheme's listed blocks were written in this power cycle.
    u8 m_bNewBadBlocksMarked = 0;

    // Engine-wide state that lasts as long as the module.
    static bool bDisable_SB;
    // The built-in mark table of x16 small pages: 33 codes, longer when a mark position lies past
    // entry 31; a position from word 1024 on is refused.
    static constexpr u32 kSmallPageMarkCodes = 1025;
    static u16 default_BBmark_16bitsmallpage[kSmallPageMarkCodes];
    static void ModuleReset();

protected:
    // The generic OTP sector loop of read, verify, program and blank check.
    int OtpGeneric(ImagePageInfo* window, int op);
    int OtpCompareWords(bool verify, const u8* data, u32 words, u32 baseAddr);

public:
    FlashProgAPI* Host() const { return m_flashprogapi_p; }
    const DEVPARMS& Dev() const { return *m_devparms_p; }

private:
    // Forms 2 to 4, which differ only in what they are given.
    StdNand(int form, DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
            const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking);
    void CopyParams(const StdNandParamsPins* params);
    void CtorInit(DEVPARMS* parms, bool use8BitMarking);
    void TakeDieValues(const DieValues& die);
    // The construction of the forms with pins: their parameters, die values and tables, then
    // CtorInit and the adapter's check.
    void CtorWithPins(DEVPARMS* parms, const StdNandParamsPins* params, const NAND_OTP_Info* otp, NandDieInfo* dies,
                      const DieValues& die, bool use8BitMarking);

    NandDieInfo* m_pOwnDieInfo = nullptr;  // the table Initialize builds when none was given
    u8 m_bProgBySM = 0;                    // the state machine holds the bus for a block's pages
    int m_nBBMarkPages = -1;               // mark-page count, computed at first use
};

// The number of 512-byte units in `bytes`, rounded up.
int GetNum512bPages(int bytes);

// The OTP area reached with the Micron command set.
class alignas(kPoolAlign) StdNand_MT29FOTP final : public StdNand {
public:
    using StdNand::StdNand;
    ~StdNand_MT29FOTP() override = default;

    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                                       const StdNandParamsPins* params, const NAND_OTP_Info* otp, const DieValues& die,
                                       bool use8BitMarking);
    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                                       const StdNandParamsPins* params, const NAND_OTP_Info* otp, NandDieInfo* dies,
                                       const DieValues& die, bool use8BitMarking);
    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                                       const StdNandParamsPins* params, const NAND_OTP_Info* otp, NandDieInfo* dies,
                                       DEVPARMS_64* parms64, ALGO_TYPE_E type, const DieValues& die,
                                       bool use8BitMarking);

    int ProgStatusCheck() override;
    int BlankCheckOTP() override;
    int ProgramOTP(ImagePageInfo& window) override;
    int VerifyOTP(ImagePageInfo& window) override;
    int ReadOTP(ImagePageInfo& window) override;
    int Protect() override;
    virtual int ReadOTP(ImagePageInfo& window, bool all);
    virtual void EnterOTPMode();
    virtual void ExitOTPMode();

    void CmdAddrLatch(u8 cmd, const u32 blocks[4], u16 page, u16 column, bool rowOnly);
    u8 StatusCheck(bool protect);

private:
    // The sector loop of the Micron form.
    int OtpSectors(ImagePageInfo* window, bool all, int op);
};
