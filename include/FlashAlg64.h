// The paged-image interface (AlgImagePaging), 64-bit device descriptions (Alg64) and their join
// with FlashAlg (FlashAlg64), the base of every NAND algorithm here.
#pragma once

#include "include/FlashAlg.h"

class AlgImagePaging : public AlgorithmTypes {
public:
    AlgImagePaging() = default;
    AlgImagePaging(const AlgImagePaging&) = delete;
    AlgImagePaging& operator=(const AlgImagePaging&) = delete;
    virtual ~AlgImagePaging() = default;

    virtual int Program(ImagePageInfo& window) = 0;
    virtual int Verify(ImagePageInfo& window) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& window) = 0;
    // Query 0 (the paged interface) is supported; every other query is not.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
        if (out != nullptr) {
            *out = nullptr;
        }
        return query == ALG_SUPPORT_IMAGE_PAGING;
    }
};

class Alg64 {
public:
    Alg64() = default;
    Alg64(const Alg64&) = delete;
    Alg64& operator=(const Alg64&) = delete;

    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devsectorgroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_devparms64_p; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_devsectorgroups_p = nullptr;
    DEVPARMS_64* m_devparms64_p = nullptr;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors) : FlashAlg(parms, pins, sectors) {}

    using AlgorithmTypes::ALG_SUPPORT_QUERY_E;
    using AlgorithmTypes::ALGO_TYPE_E;
    using AlgorithmTypes::DEV_OP_E;
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    void PowerUp() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64)
    void PowerDown() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64)
    bool IDCheck() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, false)
    int BlankCheck() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int Erase() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int Protect() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int Function1(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int Function2(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int Function3(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int Op1(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int Op2(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int Op3(void* /*arg*/, int /*n*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int EraseBlock(int /*blk*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int ProgramBlock(int /*blk*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)
    int ProtectBlock(int /*blk*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, 0)

    int Program(ImagePageInfo& /*window*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int Verify(ImagePageInfo& /*window*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int VerifySecProt() override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    int Read(ImagePageInfo& /*window*/) override ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)
    virtual int ReadSecProt() ALG_DEFAULT_BODY(m_flashprogapi_p, kHeader64, ALG_FAILED)

    ~FlashAlg64() override = default;

protected:
    static constexpr const char* kHeader64 = "include\\FlashAlg64";
};
