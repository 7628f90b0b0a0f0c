#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the sample files in examples/ (run from the project's top folder)."""
import os
import struct

MAGIC = bytes([0xC3]) + b"KC-TAPE by AF. "

# A small machine-code program at 0300H: prints a text through the system call at 0005H.
MSG = b"HALLO VON BANDLAUF\r\n\x00"
CODE = bytes([
    0x21, 0x11, 0x03,        # 0300 LD HL,0311H
    0x7E,                    # 0303 LD A,(HL)
    0xB7,                    # 0304 OR A
    0xC8,                    # 0305 RET Z
    0x5F,                    # 0306 LD E,A
    0x0E, 0x02,              # 0307 LD C,2
    0xE5,                    # 0309 PUSH HL
    0xCD, 0x05, 0x00,        # 030A CALL 0005H
    0xE1,                    # 030D POP HL
    0x23,                    # 030E INC HL
    0x18, 0xF2,              # 030F JR 0303H
]) + MSG


def mc_header(name, ext, aadr, eadr, sadr):
    h = bytearray(128)
    h[0:8] = name.ljust(8, b"\0")
    h[8:11] = ext.ljust(3, b"\0")
    h[16] = 3
    h[17:23] = struct.pack("<HHH", aadr, eadr, sadr)
    return bytes(h)


def blocks(data, numbers):
    out = bytearray()
    for i, n in enumerate(numbers):
        piece = data[i * 128:(i + 1) * 128].ljust(128, b"\0")
        out += bytes([n]) + piece
    return bytes(out)


def main():
    os.makedirs("examples", exist_ok=True)
    aadr = 0x0300
    eadr = aadr + len(CODE) - 1
    data = mc_header(b"HALLO", b"COM", aadr, eadr, aadr) + CODE
    data = data.ljust(((len(data) + 127) // 128) * 128, b"\0")
    n = len(data) // 128
    numbers = list(range(n - 1)) + [0xFF]
    with open("examples/hallo.tap", "wb") as f:
        f.write(MAGIC + blocks(data, numbers))
    with open("examples/hallo.kcc", "wb") as f:
        f.write(data)

    # A short BASIC program as it lies in memory from 0401H: linked lines, tokens.
    PRINT, FOR, TO, NEXT = 0x9E, 0x81, 0xA6, 0x82
    lines = [
        (10, bytes([FOR]) + b" I=1" + bytes([TO]) + b"5"),
        (20, bytes([PRINT]) + b" I;\"HALLO\""),
        (30, bytes([NEXT]) + b" I"),
    ]
    prog = bytearray()
    addr = 0x0401
    for number, text in lines:
        body = struct.pack("<H", number) + text + b"\0"
        addr += 2 + len(body)
        prog += struct.pack("<H", addr) + body
    prog += b"\0\0"
    with open("examples/zaehler.sss", "wb") as f:
        f.write(struct.pack("<H", len(prog)) + prog)

    # A memory dump: the machine code followed by a table of squares.
    dump = CODE + bytes((i * i) & 0xFF for i in range(300))
    with open("examples/speicher.bin", "wb") as f:
        f.write(dump)


if __name__ == "__main__":
    main()
