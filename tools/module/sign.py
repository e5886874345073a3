#!/usr/bin/env python3
"""Writes the algorithm signature block into the linked load module.

The block (section algo_signature, 1040 bytes) is the banner "Quellmar Corporation Algorithm"
NUL-padded to 40 bytes, then the lines

    OS=OSE 4.3.1
    Compiler=<toolchain name and version>
    Builddate=<Month DD YYYY hh:mm:ss, UTC>
    Encryption=1
    Signature=<58 upper-case hexadecimal digits>

each ended by a line feed except the last, then NULs to the end.

The signature is a content hash, not a maker's key: the first 29 bytes of the SHA-256 of the
module file as it is with the whole block in place and the 58 digits all '0'. Anyone can work
it out again; it shows that the file is the one the build wrote, not who built it.

The build date is SOURCE_DATE_EPOCH when that is set, so that a build can be repeated byte for
byte, and the time of signing otherwise; it is always given in UTC.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import time
from pathlib import Path

SECTION = "algo_signature"
BLOCK_SIZE = 1040
BANNER = b"Quellmar Corporation Algorithm"
BANNER_FIELD = 40
SIGNATURE_DIGITS = 58
PLACEHOLDER = "0" * SIGNATURE_DIGITS
# Month names in English whatever the locale of the build machine.
MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December")


def build_date() -> str:
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    t = time.gmtime(int(epoch) if epoch else time.time())
    return f"{MONTHS[t.tm_mon - 1]} {t.tm_mday:02d} {t.tm_year:04d} {t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d}"


def block(compiler: str, date: str, signature: str) -> bytes:
    lines = ["OS=OSE 4.3.1", f"Compiler={compiler}", f"Builddate={date}", "Encryption=1", f"Signature={signature}"]
    text = "\n".join(lines).encode("ascii")
    if len(BANNER) >= BANNER_FIELD or BANNER_FIELD + len(text) >= BLOCK_SIZE:
        sys.exit("sign: the signature block does not fit")
    return BANNER.ljust(BANNER_FIELD, b"\0") + text.ljust(BLOCK_SIZE - BANNER_FIELD, b"\0")


def update_section(objcopy: str, src: Path, dst: Path, content: bytes) -> None:
    section_file = dst.with_name(dst.name + ".section")
    section_file.write_bytes(content)
    try:
        subprocess.run([objcopy, "--update-section", f"{SECTION}={section_file}", str(src), str(dst)], check=True)
    finally:
        section_file.unlink(missing_ok=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objcopy", required=True)
    parser.add_argument("--compiler", required=True, help='the Compiler line\'s value, e.g. "GCC 12.2.0"')
    parser.add_argument("linked", type=Path, help="the linked module with the block's place reserved")
    parser.add_argument("output", type=Path)
    args = parser.parse_args()

    date = build_date()
    unsigned = block(args.compiler, date, PLACEHOLDER)
    update_section(args.objcopy, args.linked, args.output, unsigned)
    content = args.output.read_bytes()
    if content.count(unsigned) != 1:
        sys.exit(f"sign: the {SECTION} section of {args.linked} is not a {BLOCK_SIZE}-byte block")

    signature = hashlib.sha256(content).digest()[: SIGNATURE_DIGITS // 2].hex().upper()
    signed = block(args.compiler, date, signature)
    update_section(args.objcopy, args.output, args.output, signed)

    # The hash covers the file that the loader gets, but for the digits themselves.
    if args.output.read_bytes() != content.replace(unsigned, signed):
        sys.exit("sign: writing the signature changed more of the file than the signature")


if __name__ == "__main__":
    main()
