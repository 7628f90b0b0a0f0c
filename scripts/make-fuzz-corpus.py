#!/usr/bin/env python3
"""Writes the seed corpus of the tape fuzz target (run from the project's top folder).

An input is: file base name, "\\;", name text, "\\;", load address text, "\\;", start
address text, "\\;", file content, timing byte, extension byte (the extension index
and the timing are read from the end of the input)."""
import os
import struct

EXT = [".tap", ".kcc", ".com", ".sss", ".bin", "", ".SSS", ".a.b.sss", ".sss.tap", "."]
MAGIC = bytes([0xC3]) + b"KC-TAPE by OQ. "


def seed(base, ext, content, name=b"HALLO.COM", aadr=b"1000", sadr=b"0300", timing=2):
    sep = b"\\;"
    return (base + sep + name + sep + aadr + sep + sadr + sep + content
            + bytes([timing, EXT.index(ext)]))


def mc_header(name=b"HALLO", ext=b"COM"):
    h = bytearray(128)
    h[0:len(name)] = name
    h[8:8 + len(ext)] = ext
    h[16] = 3
    h[17:23] = struct.pack("<HHH", 0x300, 0x3FF, 0x300)
    return bytes(h)


def basic_header(marker=0xD3):
    return bytes([marker] * 3) + b"SPIEL   " + struct.pack("<H", 0x20) + bytes(115)


def main():
    out = "tests/fuzz/corpus/tape"
    os.makedirs(out, exist_ok=True)
    data = mc_header() + bytes(range(256)) * 2
    block = lambda n, d: bytes([n]) + d.ljust(128, b"\0")[:128]
    seeds = {
        "tape_file": seed(b"hallo", ".tap", MAGIC + block(0, mc_header()) + block(0xFF, b"\1" * 128)),
        "tape_file_odd": seed(b"odd", ".tap", MAGIC + block(0, mc_header()) + b"\5" * 5),
        "magic_only": seed(b"leer", ".tap", MAGIC),
        "empty": seed(b"leer", ".kcc", b""),
        "one_byte_sss": seed(b"x", ".sss", b"\x42"),
        "block_image": seed(b"img", ".bin", block(5, mc_header()) + block(0xFF, b"")),
        "blockless_mc": seed(b"hallo", ".kcc", data),
        "blockless_basic": seed(b"spiel", ".sss", basic_header() + b"\x30" * 200),
        "bare_basic": seed(b"spiel", ".sss", struct.pack("<H", 0x10) + b"\x41" * 287),
        "bare_basic_dots": seed(b"a.b", ".sss", struct.pack("<H", 0x10) + b"\x41" * 287),
        "bare_basic_258": seed(b"x", ".sss", b"\x41" * 258),
        "dump": seed(b"prog", ".bin", bytes([0xC9] * 1000)),
        "dump_no_dot": seed(b"memory", "", bytes([0xC9] * 30)),
        "dump_dots": seed(b"a.b", ".sss.tap", bytes([0xC9] * 30)),
        "ten_bytes": seed(b"t", ".com", b"ABCDEFGHIJ"),
        "high_name_char": seed(b"\xe4\xf6", ".sss", b"\x10\x00"),
        "bad_hex": seed(b"h", ".kcc", data, aadr=b"0x300", sadr=b""),
        "basic_tap": seed(b"s", ".tap", MAGIC + block(1, basic_header()) + block(0xFF, b"")),
    }
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
