// A scheme of the registry built directly on a small device, in a test program that links the
// engine (the scheme families' programs): the module is loaded with the engine's own AlgoCreate
// and the host registered, and the test constructs the scheme it names.
#pragma once

#include "tests/bbm/scheme_fixture.h"

namespace test {

class EngineSchemeTest : public SchemeTestOn<SimBoard> {
protected:
    // The engine's algorithm is handed over and destroyed again, so that it leaves nothing behind.
    void LoadForSchemes() override { ASSERT_NE(LoadAndHandOver(), nullptr); }
    void TearDown() override {
        Drop();
        if (loader.loaded()) {
            loader.destroy();
        }
    }
};

}  // namespace test
