// The host-facing algorithm interface: VXAlgorithm (what the host receives at the hand-over) and
// FlashAlg (the whole-device operations of a flash programmer).
#pragma once

#include "include/AlgorithmTypes.h"
#include "include/DevParms.h"
#include "include/ProgAPI.h"

class VXAlgorithm : public AlgorithmTypes {
public:
    VXAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    VXAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api_type);
    VXAlgorithm(const VXAlgorithm&) = delete;
    VXAlgorithm& operator=(const VXAlgorithm&) = delete;

    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms() { return m_devparms_p; }
    virtual DEVPINS* GetDevPins() { return m_devpins_p; }
    virtual u32 AlgoTypeGet() { return m_algo_type; }
    virtual PROG_API_TYPE_E APITypeGet() { return static_cast<PROG_API_TYPE_E>(m_api_type); }
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys an algorithm the module created, by its type, and releases its memory.
    static void AlgorithmDestruct(VXAlgorithm* alg);

protected:
    // No virtual destructor: the host never deletes through this view.
    ~VXAlgorithm() = default;

    // Sends the three supplies of the device record, or all three off.
    void SuppliesSet(bool on);

    ProgAPI* m_progapi_p = nullptr;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    u32 m_algo_type;
    u32 m_api_type;
    volatile void* m_dev_base[3] = {};  // kept by Initialize; nothing reads them
    volatile void* m_gang_base[3] = {};
    volatile void* m_expdata_reg_p = nullptr;
    volatile void* m_cmpmask_reg_p = nullptr;
};

// Reports an operation that this algorithm does not support: error 33 with the line of the
// default and its header as the file. Harmless when no host is registered yet.
inline void AlgNotSupported(FlashProgAPI* api, u16 line, const char* header) {
    if (api != nullptr) {
        api->ExceptionThrow(EXC_NOT_SUPPORTED, line, header, nullptr);
    }
}

#define ALG_NOT_SUPPORTED(api, header) AlgNotSupported((api), static_cast<u16>(__LINE__), (header))

// The body of a default operation: "not supported", then the table's value should the host return.
#define ALG_DEFAULT_BODY(api, header, ...) \
    {                                      \
        ALG_NOT_SUPPORTED(api, header);    \
        return __VA_ARGS__;                \
    }

class FlashAlg : public VXAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* api) override;
    void PowerUp() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader)
    void PowerDown() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader)
    virtual bool IDCheck() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, false)
    virtual int BlankCheck() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual int Erase() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual int Program() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual int Protect() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual int Verify() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual DEVSECTORS* GetDevSectors() { return m_devsectors_p; }
    virtual u32 GetNumSectors() { return m_devparms_p != nullptr ? m_devparms_p->num_sectors : 0; }
    virtual int Read() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, ALG_FAILED)
    virtual int Function1(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int Function2(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int Function3(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int Op1(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int Op2(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int Op3(void* /*arg*/, int /*n*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int EraseBlock(int /*blk*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int ProgramBlock(int /*blk*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    virtual int ProtectBlock(int /*blk*/) ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader, 0)
    // Algorithms of types 3 and 4 are destroyed through this slot, which follows ProtectBlock.
    virtual ~FlashAlg() = default;

    FlashProgAPI* HostGet() const { return m_flashprogapi_p; }

protected:
    static constexpr const char* kHeader = "include\\FlashAlg";

    FlashProgAPI* m_flashprogapi_p = nullptr;
    DEVSECTORS* m_devsectors_p;
};
