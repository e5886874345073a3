// The translation unit of the test programs' precompiled header.
