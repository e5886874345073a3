// This build's device: a 4-Gbit NAND flash with a 16-bit bus in a TSOP48 package, 4096 blocks of
// 64 pages of 1024 + 32 bus words, and a one-time-programmable area of 30 pages.
#include "devices/MTI_29F4G16ABADA_OTP_TSOP48.h"

#include "devices/GenericNand.h"
#include "framework/LmAlgInit.h"
#include "stdnand/StdNand.h"

namespace device {

namespace {

constexpr u32 kBlocks = 4096;
constexpr u32 kPagesPerBlock = 64;
constexpr u32 kMainWords = 1024;
constexpr u32 kSpareWords = 32;
constexpr u32 kPageWords = kMainWords + kSpareWords;
constexpr u32 kBlockWords = kPagesPerBlock * kPageWords;
constexpr u32 kOtpPages = 30;
constexpr u32 kOtpFirstPage = 2;
constexpr u32 kOtpFirstSector = kBlocks;
constexpr u32 kSectors = kBlocks + kOtpPages;
constexpr u32 kOtpFirstWord = kBlocks * kBlockWords;

// Package pin 1 to 48: {pin code, kind}.
constexpr u32 kNc = 0x1F;
enum PinKind : u32 { kUnused = 0, kControl = 1, kData = 4, kSupply = 10, kGround = 11 };

}  // namespace

DEVPARMS _parms = {
    1,                                             // host field
    0,                                             // adapter_no: no adapter of the catalogue
    0x6400,                                        // host field
    0x2C,                                          // mfr_id
    0xCC,                                          // dev_id
    16,                                            // data_width
    0,                                             //
    kBlocks* kBlockWords + kOtpPages* kPageWords,  // dev_size in bus words
    kSectors,                                      // num_sectors
    48,                                            // num_pins
    330,                                           // vcc_level
    800,                                           // vpp_level
    315,                                           // vccq_level
    0,                                             // host field
    30000,                                         // erase_polls
    750,                                           // prog_polls
    3,                                             // host field
    0x8000,                                        // bbmark_default: the mark is spare word 0
    0x00000001,                                    // dev_flags: two-cycle page reads
    0,                                             // reserved3
    0,                                             // ext_flags
    {},
};

DEVPINS _pins[48] = {
    {kNc, kUnused},   {kNc, kUnused}, {kNc, kUnused},   {kNc, kUnused},   {kNc, kUnused},   {kNc, kUnused},
    {0x0F, kControl}, {0x09, kData},  {0x08, kControl}, {0xE2, kControl}, {kNc, kUnused},   {0x01, kSupply},
    {0x03, kGround},  {kNc, kUnused}, {kNc, kUnused},   {0xBD, kControl}, {0xBC, kControl}, {0x0A, kData},
    {0x0C, kControl}, {kNc, kUnused}, {kNc, kUnused},   {kNc, kUnused},   {kNc, kUnused},   {kNc, kUnused},
    {kNc, kUnused},   {0x60, kData},  {0x61, kData},    {0x62, kData},    {0x20, kData},    {0x21, kData},
    {0x22, kData},    {0x23, kData},  {0x63, kData},    {kNc, kUnused},   {kNc, kUnused},   {0x03, kGround},
    {0x01, kSupply},  {kNc, kUnused}, {kNc, kUnused},   {0x64, kData},    {0x24, kData},    {0x25, kData},
    {0x26, kData},    {0x27, kData},  {0x65, kData},    {0x66, kData},    {0x67, kData},    {kNc, kUnused},
};

namespace {

constexpr auto MakeSectors() {
    struct Table {
        DEVSECTOR s[kSectors];
    } t{};
    for (u32 i = 0; i < kBlocks; ++i) {
        t.s[i] = {i * kBlockWords, i * kBlockWords + kBlockWords - 1};
    }
    for (u32 j = 0; j < kOtpPages; ++j) {
        t.s[kBlocks + j] = {kOtpFirstWord + j * kPageWords, kOtpFirstWord + j * kPageWords + kPageWords - 1};
    }
    return t;
}

constexpr auto MakeOtpSectors() {
    struct Table {
        NAND_OTP_SECTOR s[kOtpPages + 1];
    } t{};
    for (u32 j = 0; j < kOtpPages; ++j) {
        t.s[j] = {kOtpFirstSector + j, 0, kOtpFirstPage + j, 0};
    }
    return t;  // the last entry stays zero and ends the table
}

constinit auto s_sectors = MakeSectors();
constexpr auto kOtpSectors = MakeOtpSectors();

}  // namespace

DEVSECTORS* const _sects = s_sectors.s;
const NAND_OTP_SECTOR* const samOTPSectors = kOtpSectors.s;

const StdNandParamsPins alg_params = {
    kBlocks,         // dev_blocks
    kBlocks,         // img_blocks
    kPagesPerBlock,  // pages_per_blk
    80,              // max_bad_blks
    kMainWords,      // page_size
    kSpareWords,     // spare_size
    3,               // ale_style: 2 column and 3 row bytes
    300,             // read_timeout
    500,             // reset_timeout
    0x0A,            // pin_we
    0x09,            // pin_oe
    0xBC,            // pin_ale
    0xBD,            // pin_cle
    0x08,            // pin_ce
    0,               // pin_se
    nullptr,         // bbm_name: "Bad block handling type"
    0,               // blk_offset
    0,
    0,  // wait_states
    {},
};

const NAND_OTP_Info nandotp_info = {
    kOtpPages,    2,
    {0x30, 0x65}, NAND_OTP_Info::kOtpProgConfirm,
    0x30,  // read_confirm
    0x10,  // prog_confirm
    {},           kOtpSectors.s,
};

}  // namespace device

VXAlgorithm* AlgoCreate() {
    // The job runner may put a generic device in place of this build's.
    if (GenericDeviceInstalled()) {
        return GenericAlgoCreate();
    }
    StdNand* alg = StdNand_MT29FOTP::CreateObj(&device::_parms, device::_pins, device::_sects, &device::alg_params,
                                               &device::nandotp_info, StdNand::DieValues{}, false);
    if (alg == nullptr) {
        return nullptr;
    }
    return static_cast<FlashAlg*>(alg);
}
