// The two blocks that the OSE loader and the host read from the module file. Both sit in sections
// of their own, which the module's linker script puts first, configuration block then signature
// block. No code of the module reads either. Built into the board module only: the block is laid
// out in the board's own byte order (32-bit big-endian), with a pointer as its address word.
//
// Load-module configuration block (section lm_configuration, 4164 bytes, big-endian):
//
//   offset  width       field
//   0       u32         magic 0x2BAD4ADA
//   4       u32         capacity of the text area, 4096
//   8       u32         used length of the text area: the key lines with their line ends
//   12      2 x u32     reserved, 0
//   20      u32         address of the block itself, filled in by relocation at load time
//   24      3 x u32     reserved, 0
//   36      char[32]    block name "OSE load module", NUL-padded
//   68      char[4096]  key lines "KEY=VALUE\n", then NULs
//
// Algorithm signature block (section algo_signature, 1040 bytes): the banner "Quellmar Corporation
// Algorithm" NUL-padded to 40 bytes, then the lines OS, Compiler, Builddate, Encryption and
// Signature, each but the last ended by a line feed, then NULs. The build writes the block after
// linking (the compiler, the date and the signature are not known here); this file only reserves
// its place.
#include <array>
#include <bit>
#include <cstddef>
#include <string_view>

#include "platform/types.h"

static_assert(std::endian::native == std::endian::big && sizeof(void*) == 4,
              "the configuration block is laid out for the 32-bit big-endian board");

namespace {

constexpr u32 kLmConfigMagic = 0x2BAD4ADA;
constexpr std::size_t kLmNameSize = 32;
constexpr std::size_t kLmTextCapacity = 4096;
constexpr std::size_t kLmConfigSize = 4164;
constexpr std::size_t kAlgoSignatureSize = 1040;

// The keys of this build, in the order the loader expects them. Values are decimal or
// 0x-prefixed hexadecimal; lists are comma-separated without blanks.
constexpr std::string_view kLmKeyLines =
    "OSE_LM_IDENTITY=5C0D3E19\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=5C0D3E19\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
// The loader is told the used length; a changed key line must change it knowingly.
static_assert(kLmKeyLines.size() == 270, "used length of the key lines");
static_assert(kLmKeyLines.size() < kLmTextCapacity, "the text area keeps a terminating NUL");

template <std::size_t N>
constexpr std::array<char, N> Padded(std::string_view text) {
    std::array<char, N> out{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = text[i];
    }
    return out;
}

struct LmConfigBlock {
    u32 magic;
    u32 capacity;
    u32 used;
    u32 reserved0[2];
    const LmConfigBlock* self;
    u32 reserved1[3];
    std::array<char, kLmNameSize> name;
    std::array<char, kLmTextCapacity> text;
};
static_assert(offsetof(LmConfigBlock, self) == 20 && offsetof(LmConfigBlock, name) == 36 &&
              offsetof(LmConfigBlock, text) == 68 && sizeof(LmConfigBlock) == kLmConfigSize);

// Referenced by nothing in the module; `used` keeps them through the link.
[[gnu::used, gnu::section("lm_configuration")]] constinit const LmConfigBlock kLmConfiguration = {
    kLmConfigMagic,
    kLmTextCapacity,
    kLmKeyLines.size(),
    {0, 0},
    &kLmConfiguration,
    {0, 0, 0},
    Padded<kLmNameSize>("OSE load module"),
    Padded<kLmTextCapacity>(kLmKeyLines),
};

[[gnu::used, gnu::section("algo_signature")]] constinit const std::array<char, kAlgoSignatureSize> kAlgoSignature{};

}  // namespace
