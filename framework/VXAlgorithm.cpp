// The algorithm base classes' operations with a body, and the destruction of algorithms.
#include "framework/LM_Phapi.h"
#include "include/FlashAlg64.h"
#include "platform/ose.h"

VXAlgorithm::VXAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : VXAlgorithm(parms, pins, ALGO_TYPE_VXALGORITHM, PROG_API_TYPE_PLAIN) {}

VXAlgorithm::VXAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api_type)
    : m_devparms_p(parms), m_devpins_p(pins), m_algo_type(type), m_api_type(api_type) {
    dbgprintf("VXAlgorithm Constructed\n");
}

void VXAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_progapi_p = api;
    // Only the flash interface type registers the host with LM_Phapi. The downcast is unchecked,
    // so that type must match the object passed in.
    if (APITypeGet() == PROG_API_TYPE_FLASH) {
        LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
    }
}

// Relies on ProgApiPtrSet having stored the host; before that it returns and leaves the addresses
// unset by this call.
void VXAlgorithm::Initialize() {
    if (m_progapi_p == nullptr) {
        return;
    }
    // The host object is always the flash-programming interface.
    FlashProgAPI* host = static_cast<FlashProgAPI*>(m_progapi_p);
    volatile void* dev = host->DevBaseAddrGet();
    volatile void* gang = host->GangSktBaseAddrGet();
    // All three entries of each table get the same address.
    for (u32 i = 0; i < 3; ++i) {
        m_dev_base[i] = dev;
        m_gang_base[i] = gang;
    }
    m_expdata_reg_p = host->ExpDataRegAddrGet();
    m_cmpmask_reg_p = host->CmpMaskRegAddrGet();
    dbgprintf("VXAlgorithm Initialized\n");
}

// Switching off sends level 0 to each supply, in the same order as switching on: Vcc, Vpp, Vccq.
void VXAlgorithm::SuppliesSet(bool on) {
    if (m_progapi_p == nullptr || m_devparms_p == nullptr) {
        return;
    }
    FlashProgAPI* host = static_cast<FlashProgAPI*>(m_progapi_p);
    host->VccSet(on ? m_devparms_p->vcc_level : 0, true);
    host->VppSet(on ? m_devparms_p->vpp_level : 0, true);
    host->VccqSet(on ? m_devparms_p->vccq_level : 0, true);
}

void VXAlgorithm::PowerUp() { SuppliesSet(true); }

void VXAlgorithm::PowerDown() { SuppliesSet(false); }

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : VXAlgorithm(parms, pins, ALGO_TYPE_FLASHALG, PROG_API_TYPE_FLASH), m_devsectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    // Stored before the base call, so the typed pointer is set even if registering the host
    // raises.
    m_flashprogapi_p = static_cast<FlashProgAPI*>(api);
    VXAlgorithm::ProgApiPtrSet(api);
}

// The type word picks the class to delete through. Null is accepted because LmAlgInit passes it
// when creation failed, and again on a repeated kSigDestroy, having cleared its pointer after the
// first.
void VXAlgorithm::AlgorithmDestruct(VXAlgorithm* alg) {
    if (alg == nullptr) {
        return;
    }
    const u32 type_word = alg->AlgoTypeGet();
    switch (type_word & ALGO_TYPE_MASK) {
        case ALGO_TYPE_3:
        case ALGO_TYPE_4:
            delete static_cast<FlashAlg*>(alg);
            break;
        case ALGO_TYPE_STDNAND:
        case ALGO_TYPE_8:
        case ALGO_TYPE_9: {
            // The object starts with its AlgImagePaging part.
            AlgImagePaging* start = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            // Bit 31 of the type word itself: AlgoTypeGet may answer its low 16 bits only.
            if ((alg->m_algo_type & ALGO_TYPE_IN_POOL) != 0) {
                dbgprintf("VXAlg Destruct: manual delete from LM_Phapi buffer\n");
                // The object was built in a pool buffer, so delete must not return that memory to
                // the heap. The destructor runs first, while the buffer is still owned, and then
                // the start address goes back to the pool.
                start->~AlgImagePaging();
                LM_Phapi::AlignedBufFree(start);
            } else {
                delete start;
            }
            break;
        }
        case ALGO_TYPE_6:
            delete static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
            break;
        // Other types are neither destroyed nor freed here.
        default:
            break;
    }
}
