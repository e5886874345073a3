# The load module for the controller board: the module's sources and the board binding, compiled
# for the MPC860 and joined into one relocatable ELF file that the OSE loader loads. Its first two
# sections are the load-module configuration block and the algorithm signature block; the build
# writes the signature block after linking and then checks what the module leaves to the loader.
#
# Configure with the "module" preset (the PowerPC toolchain and NAND_BINDING=board).

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
    message(FATAL_ERROR "the load module needs the PowerPC cross compiler: configure with the module preset")
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(tool LINKER OBJCOPY NM)
    if(NOT CMAKE_${tool})
        message(FATAL_ERROR "CMAKE_${tool} not found: install binutils-powerpc-linux-gnu")
    endif()
endforeach()

set(NAND_MODULE_NAME "MTI_29F4G16ABADA_OTP_TSOP48" CACHE STRING "file name of the load module, without .elf")
set(NAND_MODULE_FILE "${PROJECT_BINARY_DIR}/${NAND_MODULE_NAME}.elf")
set(NAND_MODULE_LINKED "${PROJECT_BINARY_DIR}/${NAND_MODULE_NAME}.unsigned.o")
set(NAND_MODULE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/module.ld")
set(NAND_MODULE_TOOLS "${PROJECT_SOURCE_DIR}/tools/module")

file(GLOB PLATFORM_BOARD_SOURCES RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/platform/board/*.cpp")
list(SORT PLATFORM_BOARD_SOURCES)
set(NAND_MODULE_SOURCES ${MODULE_COMMON_SOURCES} ${NAND_ENGINE_SOURCES} ${PLATFORM_BOARD_SOURCES} framework/LmConfig.cpp)

add_library(lm_objects OBJECT ${NAND_MODULE_SOURCES})
target_include_directories(lm_objects PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(lm_objects PRIVATE PLATFORM_BOARD=1)
set_target_properties(lm_objects PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
# These come after the toolchain's whole-program flags and so override them: the MPC860 has no
# FPU, and the loader relocates the module without a GOT or small-data base. Exceptions stay on:
# the host's errors unwind through the module, and only then do its destructors run. No debug
# information, and source paths relative to the tree, so that the file depends on the sources
# alone.
target_compile_options(lm_objects PRIVATE
    -mcpu=860 -msoft-float -fno-pie -fno-threadsafe-statics -msdata=none -G0
    -fexceptions -O2 -g0
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/="
    ${NAND_WARNINGS})
# Names that GCC would otherwise derive from a random number come from the file's place in the
# tree.
foreach(src IN LISTS NAND_MODULE_SOURCES)
    set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS "-frandom-seed=${src}")
endforeach()

# One relocatable file. Group members (inline functions, vtables, typeinfo) are placed like any
# other section, so that the loader, which knows no groups, sees one section of each kind.
add_custom_command(
    OUTPUT "${NAND_MODULE_LINKED}"
    COMMAND "${CMAKE_LINKER}" -r --force-group-allocation -T "${NAND_MODULE_SCRIPT}"
            $<TARGET_OBJECTS:lm_objects> -o "${NAND_MODULE_LINKED}"
    DEPENDS lm_objects $<TARGET_OBJECTS:lm_objects> "${NAND_MODULE_SCRIPT}"
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the load module"
    VERBATIM)

# Signs into a temporary file and checks the loader's imports there, so that a module that fails
# the check is never left behind as the output.
set(NAND_MODULE_COMPILER "GCC ${CMAKE_CXX_COMPILER_VERSION}")
add_custom_command(
    OUTPUT "${NAND_MODULE_FILE}"
    COMMAND "${Python3_EXECUTABLE}" "${NAND_MODULE_TOOLS}/sign.py" --objcopy "${CMAKE_OBJCOPY}"
            --compiler "${NAND_MODULE_COMPILER}" "${NAND_MODULE_LINKED}" "${NAND_MODULE_FILE}.tmp"
    COMMAND "${Python3_EXECUTABLE}" "${NAND_MODULE_TOOLS}/check_symbols.py" --nm "${CMAKE_NM}"
            "${NAND_MODULE_FILE}.tmp"
    COMMAND "${CMAKE_COMMAND}" -E rename "${NAND_MODULE_FILE}.tmp" "${NAND_MODULE_FILE}"
    DEPENDS "${NAND_MODULE_LINKED}" "${NAND_MODULE_TOOLS}/sign.py" "${NAND_MODULE_TOOLS}/check_symbols.py"
    COMMENT "Signing and checking ${NAND_MODULE_NAME}.elf"
    VERBATIM)
add_custom_target(load_module ALL DEPENDS "${NAND_MODULE_FILE}")

enable_testing()
add_test(NAME module_symbols
    COMMAND "${Python3_EXECUTABLE}" "${NAND_MODULE_TOOLS}/check_symbols.py" --nm "${CMAKE_NM}" "${NAND_MODULE_FILE}")
add_test(NAME module_blocks
    COMMAND "${Python3_EXECUTABLE}" "${NAND_MODULE_TOOLS}/test_blocks.py" --cxx "${CMAKE_CXX_COMPILER}"
            "${NAND_MODULE_FILE}")
