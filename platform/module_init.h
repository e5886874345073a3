// The module's static initialisation. State that lives as long as the loaded module is reset by
// a Reset function (on the board the load itself does this: the state is constant-initialised);
// registrations run as Init functions. In simulation the loader re-runs both at every load, Reset
// functions first, so that one process can load the module afresh many times.
#pragma once

namespace platform {

using ModuleFn = void (*)();

enum class ModuleStage { Reset, Init, Fini };

class ModuleStep {
public:
    ModuleStep(ModuleStage stage, ModuleFn fn);
};

// Runs the module's static initialisation: on the board the C++ constructors of the module
// image, in simulation the recorded Reset and then Init functions.
void RunStaticInitialisers();
// Runs the recorded Fini functions (simulated unload; the board never unloads).
void RunStaticFinalisers();

}  // namespace platform

#define PLATFORM_CAT2(a, b) a##b
#define PLATFORM_CAT(a, b) PLATFORM_CAT2(a, b)
#define MODULE_STEP(stage, fn) \
    static const ::platform::ModuleStep PLATFORM_CAT(s_module_step_, __LINE__)(::platform::ModuleStage::stage, fn)
