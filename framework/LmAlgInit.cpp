// The module's start-up, its process lm_alg_main and the hand-over protocol with the host.
//
// Hand-over signals (word 0 of every buffer is the signal number):
//   3 host -> module   word 1: the host's programming interface
//   3 module -> host   word 1: the algorithm object (its VXAlgorithm view), or null
//   4 host -> module   destroy the algorithm object
//   4 module -> host   done
#include "framework/LmAlgInit.h"

#include "framework/LM_Phapi.h"
#include "include/FlashAlg.h"
#include "platform/module_init.h"
#include "platform/ose.h"

union SIGNAL {
    ose::SIGSELECT sig_no;
    HandOverSignal handover;
};

namespace {

constexpr ose::SIGSELECT kSelectHandOver[] = {1, kSigHandOver};
constexpr ose::SIGSELECT kSelectAny[] = {0};

void Reply(ose::PROCESS to, ose::SIGSELECT signo, VXAlgorithm* alg) {
    union SIGNAL* reply = ose::alloc(signo == kSigHandOver ? sizeof(HandOverSignal) : sizeof(ose::SIGSELECT), signo);
    if (signo == kSigHandOver) {
        reply->handover.ptr = alg;
    }
    ose::send(&reply, to);
}

}  // namespace

void LmAlgInit() {
    VXAlgorithm* alg = AlgoCreate();
    if (alg == nullptr) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    }

    union SIGNAL* sig = ose::receive(kSelectHandOver);
    dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
    if (alg != nullptr) {
        try {
            alg->ProgApiPtrSet(static_cast<ProgAPI*>(sig->handover.ptr));
        } catch (...) {
            // The host has been told through its ExceptionThrow; it must still get its reply.
            dbgprintf("LmAlgInit():  ProgApiPtrSet raised an error\n");
        }
    }
    Reply(ose::sender(&sig), kSigHandOver, alg);
    dbgprintf("LmAlgInit():  Sent ptr to VXAlgorithm.\n");
    ose::free_buf(&sig);

    for (;;) {
        sig = ose::receive(kSelectAny);
        if (sig->sig_no == kSigDestroy) {
            VXAlgorithm::AlgorithmDestruct(alg);
            alg = nullptr;
            Reply(ose::sender(&sig), kSigDestroy, nullptr);
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}

extern "C" void lm_alg_main() {
    LmAlgInit();
    ose::stop(ose::current_process());
}

extern "C" void LmEntry() {
    const ose::PROCESS main = ose::create_process("lm_alg_main", lm_alg_main, kAlgMainStack, kAlgMainPriority);
    platform::RunStaticInitialisers();
    ose::start(main);
    for (;;) {
        union SIGNAL* sig = ose::receive(kSelectAny);
        ose::free_buf(&sig);
    }
}
