// Board binding of the module's static initialisation. The loader gives the module fresh,
// constant-initialised data, so Reset steps have nothing to do; Init steps are the C++
// constructors of the image, which the start-up code runs from the init array that the
// module's linker script delimits.
#include "platform/module_init.h"

extern "C" {
using InitFn = void (*)();
extern InitFn __lm_init_array_start[];
extern InitFn __lm_init_array_end[];
}

namespace platform {

ModuleStep::ModuleStep(ModuleStage stage, ModuleFn fn) {
    if (stage == ModuleStage::Init) {
        fn();
    }
}

void RunStaticInitialisers() {
    for (InitFn* f = __lm_init_array_start; f != __lm_init_array_end; ++f) {
        (*f)();
    }
}

void RunStaticFinalisers() {}

}  // namespace platform
