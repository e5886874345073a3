#!/usr/bin/env python3
"""Checks the load module file as the loader and the host read it.

Reads the ELF file itself, without binutils, and compares the configuration block and the
signature block with bytes written out here by hand, apart from the code that generates them.

    test_blocks.py --cxx powerpc-linux-gnu-g++ MODULE.elf

With NAND_EXPECT_BUILDDATE set (say "December 03 2012 13:45:40" for SOURCE_DATE_EPOCH=1354542340),
the Builddate line must be exactly that.
"""

import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys
import unittest

ARGS = None

SHT_RELA = 4
SHF_ALLOC = 0x2
ET_REL = 1
EM_PPC = 20
R_PPC_ADDR32 = 1
ELF32_HEADER_SIZE = 52


class Elf32BE:
    """The parts of a 32-bit big-endian relocatable ELF file that the checks need."""

    def __init__(self, data: bytes):
        self.data = data
        self.ident = data[:16]
        (self.type, self.machine, _version, _entry, _phoff, shoff, _flags, _ehsize, _phentsize, _phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from(">HHIIIIIHHHHHH", data, 16)
        self.sections = []
        for i in range(shnum):
            fields = struct.unpack_from(">IIIIIIIIII", data, shoff + i * shentsize)
            self.sections.append(dict(zip(
                ("name", "type", "flags", "addr", "offset", "size", "link", "info", "align", "entsize"), fields)))
        names = self.sections[shstrndx]
        for s in self.sections:
            start = names["offset"] + s["name"]
            s["name"] = data[start:data.index(b"\0", start)].decode()

    def index(self, name: str) -> int:
        return next(i for i, s in enumerate(self.sections) if s["name"] == name)

    def content(self, name: str) -> bytes:
        s = self.sections[self.index(name)]
        return self.data[s["offset"]:s["offset"] + s["size"]]

    def relocations_of(self, index: int):
        for s in self.sections:
            if s["type"] == SHT_RELA and s["info"] == index:
                for off in range(s["offset"], s["offset"] + s["size"], 12):
                    r_offset, r_info, r_addend = struct.unpack_from(">IIi", self.data, off)
                    yield r_offset, r_info >> 8, r_info & 0xFF, r_addend, s["link"]

    def symbol(self, symtab_index: int, n: int):
        s = self.sections[symtab_index]
        _name, value, _size, _info, _other, shndx = struct.unpack_from(">IIIBBH", self.data, s["offset"] + 16 * n)
        return value, shndx


def words(*values: int) -> bytes:
    return b"".join(v.to_bytes(4, "big") for v in values)


class ModuleFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(ARGS.module, "rb") as f:
            cls.data = f.read()
        cls.elf = Elf32BE(cls.data)

    def test_is_a_relocatable_big_endian_powerpc_file(self):
        self.assertEqual(self.elf.ident[:4], b"\x7fELF")
        self.assertEqual(self.elf.ident[4], 1, "32-bit")
        self.assertEqual(self.elf.ident[5], 2, "big-endian")
        self.assertEqual(self.elf.type, ET_REL)
        self.assertEqual(self.elf.machine, EM_PPC)

    def test_soft_float(self):
        # .gnu.attributes: 'A', then the "gnu" subsection with a File tag; Tag_GNU_Power_ABI_FP (4),
        # whose low two bits are 2 for soft float.
        attrs = self.elf.content(".gnu.attributes")
        self.assertEqual(attrs[:1], b"A")
        self.assertEqual(attrs[5:9], b"gnu\0")
        tags = attrs[9 + 5:]
        self.assertEqual(tags[0], 4, "Tag_GNU_Power_ABI_FP comes first")
        self.assertEqual(tags[1] & 3, 2, "the module is soft-float")

    def test_the_two_blocks_come_first(self):
        loaded = [s for s in self.elf.sections if s["flags"] & SHF_ALLOC]
        self.assertEqual([s["name"] for s in loaded[:2]], ["lm_configuration", "algo_signature"])
        self.assertEqual(self.elf.index("lm_configuration"), 1)
        # Between the two in the header table there may only be the first one's relocations.
        between = self.elf.sections[2:self.elf.index("algo_signature")]
        self.assertTrue(all(s["type"] == SHT_RELA and s["info"] == 1 for s in between), between)
        # In the file, their bytes are the first after the ELF header, one directly after the other.
        conf, sig = self.elf.sections[1], self.elf.sections[self.elf.index("algo_signature")]
        self.assertEqual(conf["offset"], ELF32_HEADER_SIZE)
        self.assertEqual(sig["offset"], ELF32_HEADER_SIZE + 4164)
        first_other = min(s["offset"] for s in self.elf.sections[1:] if s not in (conf, sig) and s["size"])
        self.assertGreaterEqual(first_other, sig["offset"] + 1040)


class ConfigurationBlock(unittest.TestCase):
    KEY_LINES = [
        ("OSE_LM_IDENTITY", "5C0D3E19"),
        ("OSE_LM_STACK_SIZES", "64,128,256,512,0x400,0x800,0x1000,0x2000"),
        ("OSE_LM_SIGNAL_SIZES", "8,16,32,64,128,0x100,0x400,0x1000"),
        ("OSE_LM_POOL_SIZE", "0x8000"),
        ("OSE_LM_SUPERVISOR_MODE", "YES"),
        ("OSE_LM_MAIN_NAME", "5C0D3E19"),
        ("OSE_LM_MAIN_STACK_SIZE", "0x1000"),
        ("OSE_LM_MAIN_PRIORITY", "20"),
    ]

    @classmethod
    def setUpClass(cls):
        with open(ARGS.module, "rb") as f:
            cls.elf = Elf32BE(f.read())
        cls.block = cls.elf.content("lm_configuration")

    def test_size(self):
        self.assertEqual(len(self.block), 4164)

    def test_header_words(self):
        # magic, capacity 4096, used 270 (0x10E), two reserved words, the self address (0 in the
        # file: the relocation fills it in), three reserved words.
        self.assertEqual(self.block[:36], bytes.fromhex(
            "2BAD4ADA 00001000 0000010E 00000000 00000000 00000000 00000000 00000000 00000000"))

    def test_self_address_is_relocated(self):
        relocs = list(self.elf.relocations_of(1))
        self.assertEqual(len(relocs), 1)
        r_offset, sym, rtype, addend, symtab = relocs[0]
        self.assertEqual((r_offset, rtype), (20, R_PPC_ADDR32))
        value, shndx = self.elf.symbol(symtab, sym)
        self.assertEqual(shndx, 1, "relative to the block's own section")
        self.assertEqual(value + addend, 0, "the start of the block")

    def test_name(self):
        self.assertEqual(self.block[36:68], b"OSE load module" + b"\0" * 17)

    def test_text_area(self):
        text = self.block[68:]
        self.assertEqual(len(text), 4096)
        expected = b""
        for key, value in self.KEY_LINES:
            expected += key.encode() + b"=" + value.encode() + b"\n"
        self.assertEqual(len(expected), 270)
        self.assertEqual(text[:270], expected)
        self.assertEqual(text[270:], b"\0" * (4096 - 270))

    def test_key_lines_one_by_one(self):
        lines = self.block[68:68 + 270].decode("ascii").split("\n")
        self.assertEqual(lines[-1], "", "the last line is ended too")
        self.assertEqual([tuple(line.split("=", 1)) for line in lines[:-1]], self.KEY_LINES)


class SignatureBlock(unittest.TestCase):
    MONTHS = "January|February|March|April|May|June|July|August|September|October|November|December"

    @classmethod
    def setUpClass(cls):
        with open(ARGS.module, "rb") as f:
            cls.data = f.read()
        cls.block = Elf32BE(cls.data).content("algo_signature")
        text = cls.block[40:]
        cls.text = text[:text.index(b"\0")].decode("ascii")
        cls.lines = cls.text.split("\n")

    def test_size(self):
        self.assertEqual(len(self.block), 1040)

    def test_banner(self):
        self.assertEqual(self.block[:40], b"Quellmar Corporation Algorithm" + b"\0" * 10)

    def test_lines_in_order(self):
        self.assertEqual([line.split("=", 1)[0] for line in self.lines],
                         ["OS", "Compiler", "Builddate", "Encryption", "Signature"])
        self.assertFalse(self.text.endswith("\n"), "the last line has no line end")

    def test_nul_padding(self):
        end = 40 + len(self.text)
        self.assertEqual(self.block[end:], b"\0" * (1040 - end))

    def test_fixed_values(self):
        self.assertEqual(self.lines[0], "OS=OSE 4.3.1")
        self.assertEqual(self.lines[3], "Encryption=1")

    def test_compiler(self):
        version = subprocess.run([ARGS.cxx, "-dumpfullversion"], check=True, capture_output=True,
                                 text=True).stdout.strip()
        self.assertRegex(version, r"^\d+\.\d+\.\d+$")
        self.assertEqual(self.lines[1], "Compiler=GCC " + version)

    def test_builddate(self):
        self.assertRegex(self.lines[2], rf"^Builddate=({self.MONTHS}) (0[1-9]|[12]\d|3[01]) \d{{4}} "
                                        r"([01]\d|2[0-3]):[0-5]\d:[0-5]\d$")
        expected = os.environ.get("NAND_EXPECT_BUILDDATE")
        if expected:
            self.assertEqual(self.lines[2], "Builddate=" + expected)

    def test_signature_is_the_content_hash(self):
        self.assertRegex(self.lines[4], r"^Signature=[0-9A-F]{58}$")
        digits = self.lines[4][len("Signature="):].encode()
        # SHA-256 of the file with the digits all '0', first 29 bytes.
        start = self.data.index(b"Signature=" + digits) + len("Signature=")
        zeroed = self.data[:start] + b"0" * 58 + self.data[start + 58:]
        self.assertEqual(digits.decode(), hashlib.sha256(zeroed).hexdigest()[:58].upper())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", required=True, help="the compiler that built the module")
    parser.add_argument("module")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
