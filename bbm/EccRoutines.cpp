#include "bbm/EccRoutines.h"

#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/Parity.h"
#include "platform/module_init.h"

u8 ecc_gen[3];

namespace {

void ResetEccGen() {
    ecc_gen[0] = 0;
    ecc_gen[1] = 0;
    ecc_gen[2] = 0;
}

}  // namespace

MODULE_STEP(Reset, ResetEccGen);

void EccGen3(const u8* sector, bool invert) {
    ecc::LineColumnCode(ecc::AddressParity(sector, 512), ecc_gen);
    if (invert) {
        for (u8& b : ecc_gen) {
            b = static_cast<u8>(~b);
        }
    }
}

void make_ecc_512(const u8* sector) {
    ecc::LineColumnCode(ecc::WithGroupsReversed(ecc::AddressParity(sector, 512), 2), ecc_gen);
}
