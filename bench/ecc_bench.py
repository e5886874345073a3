#!/usr/bin/env python3
"""Counts the instructions per input byte of the codes' encoders and fails on a miss.

Runs each kernel of ecc_bench under valgrind's callgrind, counting only inside the kernel's own
function, and compares the count per input byte and the size of the code's tables with its target.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# kernel: (instructions per byte at most, table bytes at most)
TARGETS = {
    "hamming": (1.2, 1024),
    "bch4": (6.0, 8 * 1024),
    "bch8": (12.0, 16 * 1024),
    "bch16": (18.0, 32 * 1024),
    "rs8": (20.0, 16 * 1024),
}


def kernels(bench: str) -> list[tuple[str, str]]:
    out = subprocess.run([bench], check=True, capture_output=True, text=True).stdout
    return [tuple(line.split("\t", 1)) for line in out.splitlines() if line]


def measure(bench: str, kernel: str) -> tuple[float, int]:
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--toggle-collect=ecc_bench_{kernel}",
             f"--callgrind-out-file={out_file}", bench, kernel],
            check=True, capture_output=True, text=True)
        calls, size, table = (int(v) for v in run.stdout.split())
        with open(out_file, encoding="utf-8") as f:
            totals = re.search(r"^(?:totals|summary):\s+(\d+)", f.read(), re.MULTILINE)
        if not totals:
            sys.exit(f"ecc_bench: no instruction count for {kernel}")
        return int(totals.group(1)) / (calls * size), table


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench", help="the ecc_bench program of a native release build")
    args = parser.parse_args()

    missed = []
    print(f"{'code':40} {'instr/byte':>10} {'target':>7} {'tables':>8} {'limit':>8}")
    for name, what in kernels(args.bench):
        per_byte, table = measure(args.bench, name)
        target, limit = TARGETS[name]
        ok = per_byte <= target and table <= limit
        print(f"{what:40} {per_byte:10.2f} {target:7.1f} {table:8d} {limit:8d}{'' if ok else '  MISSED'}")
        if not ok:
            missed.append(what)
    if missed:
        sys.exit("ecc_bench: missed: " + ", ".join(missed))


if __name__ == "__main__":
    main()
