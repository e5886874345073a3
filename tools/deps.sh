#!/usr/bin/env bash
# Makes sure the packages a build needs are installed.
#
#   tools/deps.sh MODE      MODE: release, asan, ppc, module, bench, format, tidy, fuzz or ci (all of them)
#
# On Debian the missing packages are named and installed (through sudo when not root; apt-get
# update runs first, once). Elsewhere they are only named, by their Debian names, and the script
# fails if a command the build runs is not there.
set -euo pipefail

mode="${1:-}"

native=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev python3 libtomlplusplus-dev libcli11-dev)
ppc=(g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user)
module=(cmake ninja-build python3 g++-powerpc-linux-gnu binutils-powerpc-linux-gnu)
format=(clang-format make)
bench=(valgrind)
tidy=(clang-tidy)
fuzz=(clang libclang-rt-14-dev)

case "$mode" in
    release | asan) wanted=("${native[@]}") ;;
    ppc) wanted=("${native[@]}" "${ppc[@]}") ;;
    bench) wanted=("${native[@]}" "${bench[@]}") ;;
    module) wanted=("${module[@]}") ;;
    format) wanted=("${format[@]}") ;;
    tidy) wanted=("${native[@]}" "${tidy[@]}") ;;
    fuzz) wanted=("${native[@]}" "${fuzz[@]}") ;;
    ci) wanted=("${native[@]}" "${ppc[@]}" "${format[@]}" "${tidy[@]}" "${fuzz[@]}") ;;
    *)
        echo "usage: $0 release|asan|ppc|module|bench|format|tidy|fuzz|ci" >&2
        exit 2
        ;;
esac
# Each package once, in the order first named.
declare -A seen=()
packages=()
for p in "${wanted[@]}"; do
    if [[ -z "${seen[$p]:-}" ]]; then
        seen[$p]=1
        packages+=("$p")
    fi
done

# What shows that a package is there, on a system without dpkg.
probe() {
    case "$1" in
        ninja-build) command -v ninja ;;
        googletest) test -f /usr/src/googletest/CMakeLists.txt ;;
        g++-powerpc-linux-gnu) command -v powerpc-linux-gnu-g++ ;;
        binutils-powerpc-linux-gnu) command -v powerpc-linux-gnu-ld ;;
        qemu-user) command -v qemu-ppc ;;
        lib*) return 0 ;;  # headers: the configure step finds out
        *) command -v "$1" ;;
    esac >/dev/null
}

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    missing=()
    for p in "${packages[@]}"; do
        probe "$p" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "deps: not a Debian system; install the equivalents of: ${missing[*]}" >&2
        exit 1
    fi
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
        missing+=("$p")
    fi
done
((${#missing[@]})) || exit 0

echo "deps: installing missing packages: ${missing[*]}"
as_root=()
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
        echo "deps: not root and no sudo: install them by hand" >&2
        exit 1
    fi
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
