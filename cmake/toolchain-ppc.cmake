# 32-bit big-endian PowerPC (MPC860), with Debian's powerpc-linux-gnu cross toolchain.
#
# Whole programs (the tests and tools) link statically against Debian's hard-float libraries and
# run under qemu-ppc with its default CPU. The load module itself is soft-float and is never
# linked here: cmake/module.cmake sets its own code-generation flags.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(NAND_PPC_TRIPLE powerpc-linux-gnu)
set(CMAKE_C_COMPILER ${NAND_PPC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NAND_PPC_TRIPLE}-g++)

# The MPC860 has no FPU; Debian ships only hard-float libraries, so whole programs are built
# hard-float and run on qemu's default CPU, which has one.
set(CMAKE_C_FLAGS_INIT "-mcpu=860 -mhard-float")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=860 -mhard-float")
# glibc 2.34 and later keep the thread functions in libc itself, so a static std::thread program
# needs no --whole-archive around libpthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(NAND_QEMU_PPC qemu-ppc)
if(NAND_QEMU_PPC)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NAND_QEMU_PPC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${NAND_PPC_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
