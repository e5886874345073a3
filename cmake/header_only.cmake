# toml++ and CLI11, the job runner's two header-only packages, for every build that has it: the
# PowerPC one too. Debian puts them in /usr/include, which a cross compiler must not search, since
# the build machine's C library lives there as well; so each package gets a folder of its own in
# the build tree, holding only a link to its headers.
function(nand_header_only target subdir probe package)
    find_path(${target}_DIR ${probe} NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${target}_DIR)
        message(FATAL_ERROR "${probe} not found: install ${package} (tools/deps.sh does)")
    endif()
    set(folder ${CMAKE_BINARY_DIR}/header-only/${target})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${${target}_DIR}/${subdir} ${folder}/${subdir} SYMBOLIC)
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()

nand_header_only(nand_tomlplusplus toml++ toml++/toml.h libtomlplusplus-dev)
nand_header_only(nand_cli11 CLI CLI/CLI.hpp libcli11-dev)
