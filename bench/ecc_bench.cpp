// The codes' encoders over random sectors, one kernel per code, for counting instructions under
// callgrind (bench/ecc_bench.py). Each kernel is a function of its own name, which callgrind's
// --toggle-collect selects; the data is made before it runs.
//
//   ecc_bench KERNEL     runs one kernel and prints "calls bytes-per-call table-bytes"
//   ecc_bench            lists the kernels
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bbm/EccRoutines.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/ecc/SectorCodes.h"

namespace {

constexpr int kCalls = 2000;
constexpr std::size_t kBuffers = 64;

using Bch8Divider = ecc::BinaryDivider<104, ecc::BitOrder::LsbFirst>;
constexpr Bch8Divider kBch8(ecc::BchCode<13, 8, 0x201B>().Generator());

unsigned char g_out[64];

}  // namespace

// The kernels: kCalls encodings, each over the next of the buffers.
extern "C" {

[[gnu::noinline]] void ecc_bench_hamming(const std::vector<std::vector<unsigned char>>& bufs) {
    for (int i = 0; i < kCalls; ++i) {
        EccGen3(bufs[i % kBuffers].data(), false);
    }
}

[[gnu::noinline]] void ecc_bench_bch4(const std::vector<std::vector<unsigned char>>& bufs) {
    for (int i = 0; i < kCalls; ++i) {
        BCH_4bits_m13(bufs[i % kBuffers].data(), g_out, 512, 8);
    }
}

[[gnu::noinline]] void ecc_bench_bch8(const std::vector<std::vector<unsigned char>>& bufs) {
    for (int i = 0; i < kCalls; ++i) {
        kBch8.Divide(bufs[i % kBuffers].data(), 515, g_out);
    }
}

[[gnu::noinline]] void ecc_bench_bch16(const std::vector<std::vector<unsigned char>>& bufs) {
    for (int i = 0; i < kCalls; ++i) {
        CalBootRomEcc(bufs[i % kBuffers].data(), g_out);
    }
}

[[gnu::noinline]] void ecc_bench_rs8(const std::vector<std::vector<unsigned char>>& bufs) {
    for (int i = 0; i < kCalls; ++i) {
        ecc::ReedSolomon4_10(bufs[i % kBuffers].data(), g_out);
    }
}

}  // extern "C"

namespace {

struct Kernel {
    const char* name;
    void (*run)(const std::vector<std::vector<unsigned char>>&);
    std::size_t bytes;
    std::size_t table_bytes;
    const char* what;
};

const Kernel kKernels[] = {
    {"hamming", ecc_bench_hamming, 512, ecc::LineColumnTableBytes(), "EccGen3, 512 bytes"},
    {"bch4", ecc_bench_bch4, 512, ecc::BinaryDivider<52, ecc::BitOrder::MsbFirst>::kTableBytes,
     "BCH t=4 over GF(2^13), 512 bytes"},
    {"bch8", ecc_bench_bch8, 515, Bch8Divider::kTableBytes, "BCH t=8 over GF(2^13), 515 bytes"},
    {"bch16", ecc_bench_bch16, 2080, ecc::BinaryDivider<240, ecc::BitOrder::LsbFirst>::kTableBytes,
     "BCH t=16 over GF(2^15), 2080 bytes"},
    {"rs8", ecc_bench_rs8, 512, ecc::ReedSolomonEncoder<10, 8>::kTableBytes, "Reed-Solomon, 8 roots, 512 bytes"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        for (const Kernel& k : kKernels) {
            std::printf("%s\t%s\n", k.name, k.what);
        }
        return 0;
    }
    for (const Kernel& k : kKernels) {
        if (std::strcmp(argv[1], k.name) != 0) {
            continue;
        }
        std::mt19937 gen(12345);
        std::vector<std::vector<unsigned char>> bufs(kBuffers, std::vector<unsigned char>(k.bytes));
        for (auto& b : bufs) {
            for (auto& c : b) {
                c = static_cast<unsigned char>(gen());
            }
        }
        k.run(bufs);
        std::printf("%d %zu %zu\n", kCalls, k.bytes, k.table_bytes);
        return 0;
    }
    std::fprintf(stderr, "ecc_bench: no kernel %s\n", argv[1]);
    return 2;
}
