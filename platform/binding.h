// Chooses the platform binding. Exactly one of the two is defined by the build:
//   PLATFORM_BOARD  - the real controller board: volatile accesses, OSE kernel calls left undefined
//   PLATFORM_SIM    - the simulated board: every access goes through the port that sim/ installs
#pragma once

#if defined(PLATFORM_BOARD) == defined(PLATFORM_SIM)
#error "define exactly one of PLATFORM_BOARD and PLATFORM_SIM"
#endif
