// The host's programming interface. The module reaches the outside only through these virtual
// operations, in this order; the host owns the object.
#pragma once

#include "include/AlgorithmTypes.h"
#include "include/ImagePageInfo.h"
#include "platform/types.h"

class ProgAPI {
protected:
    ProgAPI() = default;
    ~ProgAPI() = default;

public:
    ProgAPI(const ProgAPI&) = delete;
    ProgAPI& operator=(const ProgAPI&) = delete;
};

// Operation classes of the user's sector selection.
enum SECTOR_CLASS_E : int {
    SECTOR_CLASS_ERASE = 0,
    SECTOR_CLASS_PROGRAM = 1,  // program, verify, read and blank check
    SECTOR_CLASS_PROTECT = 2,
};

// Socket states of SocketStateSet and SocketStateGet (sockets numbered 1 to 4).
enum SOCKET_STATE_E : int {
    SOCKET_STATE_ACTIVE = 1,
    SOCKET_STATE_OFF = 4,
};

class FlashProgAPI : public ProgAPI {
public:
    using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

    virtual void VccSet(u16 level, bool apply) = 0;
    virtual void VppSet(u16 level, bool apply) = 0;
    virtual void VccqSet(u16 level, bool apply) = 0;
    virtual void PinLevelSet(u32 pin, u32 level, u32 reserved1, u32 reserved2) = 0;
    virtual int SysEvtChk() = 0;  // nonzero: stop the job
    virtual void PinModeSet(u32 pin, u32 mode, u32 level) = 0;
    virtual void LongDelay(u32 time) = 0;
    virtual void ShortDelay(u32 time) = 0;
    virtual volatile void* DevBaseAddrGet() = 0;
    virtual volatile void* GangSktBaseAddrGet() = 0;
    virtual volatile void* ExpDataRegAddrGet() = 0;
    virtual volatile void* CmpMaskRegAddrGet() = 0;
    virtual volatile void* SingleSktBaseAddrGet() = 0;
    virtual const char* InfoStringGet(int index) = 0;  // 18: the image size in bytes, decimal
    virtual bool JobFlagGet(int index) = 0;            // 8: byte order of the image's 16-bit words
    virtual void PinGroupInit(int group) = 0;
    // false: stop the operation; true: the remaining sockets go on.
    virtual bool MisCompare(DEV_OP_E op, u8 socket_mask, u32 address, u16 data) = 0;
    virtual bool SectorEnableGet(int op_class, u32 sector) = 0;
    virtual void SectorEnableSet(int op_class, u32 sector, bool enable) = 0;  // staged until the commit
    virtual void HWOptionSet(int option) = 0;
    virtual void* MemAlloc(u32 size) = 0;
    virtual void MemFree(void* buffer) = 0;
    virtual bool SFValueGet(const char* name, u32* value) = 0;     // false: absent, value untouched
    virtual bool SFStringGet(const char* name, char** value) = 0;  // false: absent, value untouched
    virtual void EvtLogPost(const char* text) = 0;
    virtual bool PinQuery(u32 pin) = 0;
    // Fatal: ends the operation. The host unwinds it; callers keep a harmless path should it return.
    virtual void ExceptionThrow(u32 code, u16 line, const char* file, const char* message) = 0;
    virtual void SocketStateSet(int state, int socket) = 0;
    virtual int SocketStateGet(int socket) = 0;
    virtual const int* CurrentOpGet() = 0;
    virtual u32 DataBufGet(void** buffer) = 0;
    virtual u32 ImageBufGet(u32 offset, u8** data, u32 length) = 0;  // copies into *data
    virtual void ImagePageInfoReset(int reserved) = 0;
    virtual bool ImagePageInfoNext(ImagePageInfo* info) = 0;  // an empty window ends the walk
    virtual void ReadStageSet(int stage) = 0;
    virtual volatile void* FPGARegAddrGet(int id) = 0;
    virtual void BBScanStateSet(int state) = 0;
    virtual void SignalsEnable(bool enable) = 0;
    virtual void SectorSelectCommit() = 0;
    virtual int JobTypeGet() = 0;  // 1: a program job
    virtual bool MassStorageCmd(int cmd, u64* arg1, u64* arg2, u64* arg3) = 0;

protected:
    FlashProgAPI() = default;
    ~FlashProgAPI() = default;
};
