// The engine board of the engine's own tests, for the family's tests of bytes on the chips: this
// program links the engine but not that fixture's source.
#include "tests/stdnand/engine_fixture.cpp"  // NOLINT(bugprone-suspicious-include)
