/*
 * Divides the 2080-byte block by a generator worked out at compile time and writes the 30
 * remainder bytes in reverse order.
 */
#include "bbm/ecc/Monahans_BCH.h"

#include "bbm/ecc/BinaryDivider.h"

namespace {

using BootRomDivider = ecc::BinaryDivider<BCH::kDegree, ecc::BitOrder::LsbFirst>;

consteval BootRomDivider::Poly BootRomGenerator() {
    const BCH code;
    if (!code.binary) {
        throw "not a BCH generator";
    }
    return code.Generator();
}

constexpr BootRomDivider kBootRom(BootRomGenerator());

}  // namespace

void CalBootRomEcc(const unsigned char* data, unsigned char* ecc) {
    BootRomDivider::Remainder r{};
    kBootRom.Update(r, data, 2080);
    unsigned char check[BootRomDivider::kBytes];
    BootRomDivider::Store(r, check);  // x^239 first
    // check[0], with x^239 to x^232, goes to ecc[29], so ecc[0] holds x^7 to x^0.
    for (unsigned i = 0; i < BootRomDivider::kBytes; ++i) {
        ecc[i] = check[BootRomDivider::kBytes - 1 - i];
    }
}
