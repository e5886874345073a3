// The engine's test board, shared with the engine's own tests; the family's test program links the
// engine but not their program's sources.
#include "tests/stdnand/engine_fixture.cpp"  // NOLINT(bugprone-suspicious-include)
