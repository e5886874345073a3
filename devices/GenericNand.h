// A generic NAND device described at run time, for the job runner and the tests: with one
// installed, the next load builds a plain StdNand for it in place of this build's device.
#pragma once

#include "include/FlashAlg.h"

struct GenericNandGeometry {
    u32 width = 8;  // 8 or 16
    u32 main_bytes = 2048;
    u32 spare_bytes = 64;
    u32 pages_per_block = 64;
    u32 blocks = 1024;
    u32 max_bad_blocks = 20;
    u32 dies = 1;
    u16 mfr_id = 0x2C;
    u16 dev_id = 0xDA;
};

// The CE pin of each die of a generic device, die 0 first.
constexpr u32 kGenericDieCePins[2] = {0x08, 0xE2};

// Installs (or, with null, removes) the generic device; the module keeps a copy.
void GenericDeviceSet(const GenericNandGeometry* geometry);
bool GenericDeviceInstalled();
VXAlgorithm* GenericAlgoCreate();
