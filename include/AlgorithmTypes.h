// Enumerations shared by the host and every device algorithm.
#pragma once

#include "platform/types.h"

class AlgorithmTypes {
public:
    // Operation codes of failure reports.
    enum DEV_OP_E : u32 {
        DEV_OP_IDCHECK = 0,
        DEV_OP_BLANKCHECK = 1,
        DEV_OP_ERASE = 2,
        DEV_OP_PROGRAM = 3,
        DEV_OP_PROTECT = 4,
        DEV_OP_VERIFY = 5,
        DEV_OP_READ = 6,  // also a ready wait that timed out
        DEV_OP_BADBLOCK = 7,
        DEV_OP_NONE = 23,
    };

    enum ALGO_TYPE_E : u32 {
        ALGO_TYPE_VXALGORITHM = 1,
        ALGO_TYPE_FLASHALG = 2,
        ALGO_TYPE_3 = 3,
        ALGO_TYPE_4 = 4,
        ALGO_TYPE_STDNAND = 5,
        ALGO_TYPE_6 = 6,
        ALGO_TYPE_8 = 8,
        ALGO_TYPE_9 = 9,
    };
    // Bit 31 of the type word: the object lives in the host-services buffer pool.
    static constexpr u32 ALGO_TYPE_IN_POOL = 0x80000000U;
    static constexpr u32 ALGO_TYPE_MASK = 0xFFFFU;

    enum ALG_SUPPORT_QUERY_E : u32 {
        ALG_SUPPORT_IMAGE_PAGING = 0,
        ALG_SUPPORT_MASS_STORAGE = 2,
    };

    // Oscillator frequency codes for the controller's oscillator.
    enum OSC_FREQ_E : u32 {
        OSC_FREQ_OFF = 0,
        OSC_FREQ_10MHZ = 1,
        OSC_FREQ_20MHZ = 2,
        OSC_FREQ_25MHZ = 3,
        OSC_FREQ_33MHZ = 4,
        OSC_FREQ_40MHZ = 5,
        OSC_FREQ_50MHZ = 6,
    };
};

enum PROG_API_TYPE_E : u32 {
    PROG_API_TYPE_PLAIN = 1,
    PROG_API_TYPE_FLASH = 2,
};

// Operation results of blank check, erase, program, protect, verify and read.
enum ALG_RESULT_E : int {
    ALG_OK = 0,
    ALG_ABORTED = 1,
    ALG_FAILED = 2,
    ALG_BLANK_FAIL = 3,
    ALG_PROGRAM_FAIL = 6,
    ALG_PROTECT_FAIL = 7,
    ALG_ERASE_FAIL = 10,
    ALG_VERIFY_FAIL = 11,
    ALG_READ_FAIL = 12,
};

// Error codes raised through the host's ExceptionThrow.
enum EXC_CODE_E : u32 {
    EXC_POOL_EXHAUSTED = 31,
    EXC_ASSERT = 32,
    EXC_NOT_SUPPORTED = 33,
    EXC_BOARD_UNKNOWN = 37,
    EXC_ARG_RANGE = 39,
    EXC_BLOCK_RANGE = 40,
    EXC_IMAGE_TOO_LARGE = 41,
    EXC_WORKSPACE = 545,
    EXC_CONFIG = 552,
    EXC_ALG_ERROR = 553,
    EXC_STREAM_SEEK = 689,
};

// Job step codes: word 0 of the host's CurrentOpGet.
enum JOB_CODE_E : int {
    JOB_CODE_PROGRAM = 3,
    JOB_CODE_PROG_VERIFY = 10,
    JOB_CODE_VERIFY_ALL = 13,
};
