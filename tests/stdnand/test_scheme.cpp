/*
 * Holds the one knobs instance and registers the scheme that consults it.
 */
#include "tests/stdnand/test_scheme.h"

namespace test {
TestSchemeKnobs g_scheme;
}  // namespace test

using test::EngineTestScheme;
BB_SCHEME(EngineTestScheme, test::TestSchemeKnobs::kId, "Engine Test Scheme");
