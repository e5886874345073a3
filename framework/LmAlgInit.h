// The hand-over between host and module.
#pragma once

#include "platform/ose.h"

class VXAlgorithm;

constexpr ose::SIGSELECT kSigHandOver = 3;
constexpr ose::SIGSELECT kSigDestroy = 4;
constexpr ose::OSPRIORITY kAlgMainPriority = 13;
constexpr ose::OSADDRESS kAlgMainStack = 4000;

// The layout of signal 3 in both directions: the host's interface, or the algorithm, in word 1.
struct HandOverSignal {
    ose::SIGSELECT sig_no;
    void* ptr;
};

// Builds the algorithm object from this build's device description.
VXAlgorithm* AlgoCreate();

void LmAlgInit();
extern "C" void lm_alg_main();
// The entry process that the loader starts: creates lm_alg_main, runs the static initialisation,
// starts lm_alg_main and then only waits.
extern "C" void LmEntry();
