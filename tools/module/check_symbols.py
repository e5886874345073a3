#!/usr/bin/env python3
"""Holds the load module's undefined symbols to what the loader resolves on the board.

The loader links the module against the OSE kernel calls, the developer trace and the C and C++
runtime of the board's libraries. Any other undefined symbol would leave the module unloadable,
and usually means that something the module must not use crept in: floating point (the soft-float
helpers), threads, iostreams, files or the host's own functions.
"""

import argparse
import re
import subprocess
import sys

KERNEL = {
    "alloc", "send", "receive", "receive_w_tmo", "sender", "free_buf", "current_process",
    "create_process", "start", "stop", "delay", "clock", "dbgprintf", "dbgwrite",
}

C_RUNTIME = {
    "malloc", "calloc", "realloc", "free", "abort",
    "printf", "sprintf", "snprintf", "vprintf", "vsprintf", "vsnprintf",
}
C_RUNTIME_PATTERNS = [
    r"mem(cpy|move|set|cmp|chr)",
    r"str[a-z]+",  # the <cstring> and <cstdlib> string functions
    r"__stack_chk_(fail|guard)",
]

# libgcc's integer helpers for 64-bit arithmetic and bit counts on a 32-bit processor; none of
# its floating-point helpers.
LIBGCC = {
    "__udivdi3", "__umoddi3", "__divdi3", "__moddi3", "__udivmoddi4", "__divmoddi4",
    "__ashldi3", "__ashrdi3", "__lshrdi3", "__muldi3", "__negdi2", "__cmpdi2", "__ucmpdi2",
    "__clzsi2", "__clzdi2", "__ctzsi2", "__ctzdi2", "__ffssi2", "__ffsdi2",
    "__popcountsi2", "__popcountdi2", "__paritysi2", "__paritydi2", "__bswapsi2", "__bswapdi2",
}

CXX_RUNTIME = {
    "__gxx_personality_v0",
    "__dso_handle",
    "_ZSt9terminatev",  # std::terminate()
    "_ZSt7nothrow",  # std::nothrow
}
CXX_RUNTIME_PATTERNS = [
    r"_Z(nw|na|dl|da)\w*",  # operator new, new[], delete, delete[] in every form
    r"__cxa_\w+",
    r"_Unwind_\w+",
    r"_ZT[VIS]N10__cxxabiv1\d+__\w+E",  # vtables and typeinfo of the ABI's typeinfo classes
    r"_ZT[VIS]St\d+[a-z_]+",  # vtables and typeinfo of std:: classes (the exceptions)
    r"_ZSt\d+__throw_\w+",  # libstdc++'s throw helpers, std::__throw_length_error(char const*) and kin
    r"_ZNSt9bad_alloc\w+",  # std::bad_alloc's members (what a new that cannot place throws)
]

# Undefined for now, and to be removed from here once the module defines them.
PENDING: dict[str, str] = {}

ALLOWED = KERNEL | C_RUNTIME | LIBGCC | CXX_RUNTIME
ALLOWED_PATTERN = re.compile("|".join(f"(?:{p})" for p in C_RUNTIME_PATTERNS + CXX_RUNTIME_PATTERNS))


def undefined(nm: str, module: str, demangle: bool) -> list[str]:
    cmd = [nm, "--undefined-only", "--format=just-symbols"] + (["--demangle"] if demangle else []) + [module]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return out.splitlines()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", required=True)
    parser.add_argument("module")
    args = parser.parse_args()

    names = undefined(args.nm, args.module, demangle=False)
    readable = dict(zip(names, undefined(args.nm, args.module, demangle=True)))
    if not names:
        sys.exit(f"{args.module}: no undefined symbols at all, which no working module has")

    bad = [n for n in names if n not in ALLOWED and n not in PENDING and not ALLOWED_PATTERN.fullmatch(n)]
    for name in sorted(n for n in names if n in PENDING):
        print(f"{args.module}: undefined for now: {readable[name]} ({PENDING[name]})")
    if bad:
        for name in bad:
            print(f"{args.module}: undefined symbol the loader cannot resolve: {name} ({readable[name]})",
                  file=sys.stderr)
        sys.exit(1)
    print(f"{args.module}: {len(names)} undefined symbols, all kernel calls, runtime or listed")


if __name__ == "__main__":
    main()
