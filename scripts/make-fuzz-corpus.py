#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (run from the project's top folder).

tape (through the file system): file base name, "\\;", name text, "\\;", load address
text, "\\;", start address text, "\\;", file content, timing byte, extension byte (the
extension index and the timing are read from the end of the input).
loader: name length, file name, file content.
edits: type byte (index into TYPES; bit 7: no tape), number of edits, per edit a kind
byte (0 name, 1 load address, 2 start address; bit 7: address text as given) with a
length byte and the text, then the file content.
encoder: timing row (0-3, or 4 for the wave lengths that follow), sync waves before the
first block, after a block, after a 0xFF block; separator, 0-bit and 1-bit wave lengths;
volume (bits 0-2) and polarity (bit 3); the volume at the first four buffer hand-overs
(8: none); where the first hand-over comes (16 bits, little-endian); the image.
files: per block a control byte (bit 0 wrong sum, bit 1 not framed, bits 2-3 sync run:
lead-in, file gap, block gap, short file gap; bit 4 new recording; bit 5 right
channel), the block number, a count n and n data bytes.
read: audio files: short signals made by bandlauf-cli (the lead-in cut to its last 200
sync waves so that the seeds stay small), changed by sox, and bytes that are no audio.
Needs bandlauf-cli (build/cli/bandlauf-cli, or the path as the first argument) and sox.
piece: the piece changed and the path handed over (bit 4: one path, bits 5-7: which),
the share of its bytes kept (255: all), then edits of three bytes each: what (the path,
and what of it: first slice, half waves, a slice end, slice ends, the finder, a state's
place, the states, the stop) and a 16-bit value."""
import os
import struct
import subprocess
import sys
import tempfile

TYPES = [".tap", ".kcc", ".sss", ".bin", "", ".com", ".SSS", ".a.sss"]
EXT = [".tap", ".kcc", ".com", ".sss", ".bin", "", ".SSS", ".a.b.sss", ".sss.tap", "."]
MAGIC = bytes([0xC3]) + b"KC-TAPE by AF. "
# The form earlier versions wrote, still read as a tape file.
MAGIC_OQ = bytes([0xC3]) + b"KC-TAPE by OQ. "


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


def block(n, d):
    return bytes([n]) + d.ljust(128, b"\0")[:128]


def write(folder, seeds):
    out = os.path.join("tests/fuzz/corpus", folder)
    os.makedirs(out, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


def loader_seed(name, content):
    return bytes([len(name)]) + name + content


def edits_seed(type_, content, edits=(), no_tape=False):
    out = bytes([TYPES.index(type_) | (0x80 if no_tape else 0), len(edits)])
    for kind, text in edits:
        out += bytes([kind, len(text)]) + text
    return out + content


def encoder_seed(image, row=0, lead=(1, 2, 3), waves=(0, 0, 0), volume=4, negative=False,
                 changes=(8, 8, 8, 8), first=22050):
    head = bytes([row, *lead, *waves, volume | (8 if negative else 0), *changes])
    return head + struct.pack("<H", (first - 1) % 22050) + image


def main():
    data = mc_header() + bytes(range(256)) * 2
    tape_file = MAGIC + block(0, mc_header()) + block(0xFF, b"\1" * 128)
    basic_tape = MAGIC + block(1, basic_header()) + block(0xFF, b"")
    write("loader", {
        "tape_file": loader_seed(b"hallo.tap", tape_file),
        "tape_file_odd": loader_seed(b"odd.tap", MAGIC + block(0, mc_header()) + b"\5" * 5),
        "tape_file_oq": loader_seed(b"alt.tap", MAGIC_OQ + block(0, mc_header()) + block(0xFF, b"\1" * 128)),
        "magic_only": loader_seed(b"leer.tap", MAGIC),
        "empty": loader_seed(b"leer.kcc", b""),
        "one_byte_sss": loader_seed(b"x.sss", b"\x42"),
        "block_image": loader_seed(b"img.bin", block(5, mc_header()) + block(0xFF, b"")),
        "blockless_mc": loader_seed(b"hallo.kcc", data),
        "blockless_basic": loader_seed(b"spiel.SSS", basic_header() + b"\x30" * 200),
        "bare_basic_dots": loader_seed(b"a.b.sss", struct.pack("<H", 0x10) + b"\x41" * 287),
        "dump": loader_seed(b"prog.bin", bytes([0xC9] * 1000)),
        "dump_no_dot": loader_seed(b"memory", bytes([0xC9] * 30)),
        "ten_bytes": loader_seed(b"t.com", b"ABCDEFGHIJ"),
        "high_name_char": loader_seed("äö.sss".encode(), b"\x10\x00"),
        "basic_tap": loader_seed(b"s.tap", basic_tape),
    })
    write("edits", {
        "mc_all": edits_seed(".tap", tape_file, [(0, b"NEU.KCC"), (1, b"1000"), (2, b"1003")]),
        "mc_long_texts": edits_seed(".kcc", data, [(1, b"0000ABCD1234"), (2, b"123456789"), (0, b"LANGERNAME.TYPX")]),
        "mc_bad_hex": edits_seed(".bin", data, [(0x81, b"0x300"), (0x82, b""), (0x81, b"-1")]),
        "mc_becomes_basic": edits_seed(".tap", tape_file, [(0, "ÓÓÓSPIEL".encode())]),
        "basic_name": edits_seed(".tap", basic_tape, [(0, b"NEU"), (0, b"NEU.TTT"), (1, b"2000")]),
        "basic_type_breaks_marker": edits_seed(".sss", struct.pack("<H", 0x10) + b"\x41" * 287, [(0, b"X.ABC")]),
        "no_tape": edits_seed(".tap", b"", [(0, b"OHNE"), (1, b"300"), (2, b"FFFF")], no_tape=True),
        "dump_edits": edits_seed("", bytes([0xC9] * 300), [(0, b"A.B"), (1, b"FFFF")]),
    })
    mc_image = block(0, mc_header()) + block(1, bytes(range(128))) + block(0xFF, b"\xFF" * 128)
    write("encoder", {
        "z9001": encoder_seed(mc_image, row=0),
        "turbo_volume_on_edge": encoder_seed(mc_image, row=1, changes=(7, 2, 8, 8), first=3),
        "fastsync_volume_off": encoder_seed(mc_image, row=2, changes=(0, 5, 8, 8), first=1000, negative=True),
        "slowsync_partial_block": encoder_seed(mc_image[:200], row=3, volume=7, changes=(3, 8, 8, 8), first=4097),
        "short_waves": encoder_seed(block(0xFF, bytes(range(128))), row=4, waves=(3, 2, 1), changes=(6, 1, 8, 8), first=77),
        "zero_waves": encoder_seed(block(0, b"\x55" * 128), row=4, waves=(0, 7, 0), volume=1, first=5),
        "silent": encoder_seed(block(0, b"\x0F" * 128), row=0, volume=0, changes=(2, 8, 8, 8), first=500),
        "empty_image": encoder_seed(b"", row=0, lead=(4, 0, 0)),
    })

    out = "tests/fuzz/corpus/tape"
    os.makedirs(out, exist_ok=True)
    seeds = {
        "tape_file": seed(b"hallo", ".tap", tape_file),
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
        # The saved file ".bandlauf-ab.out" has the name pattern of the temporary files.
        "save_under_temporary_name": seed(b".bandlauf-ab", "", tape_file),
    }
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


def files_seeds():
    """Rows of blocks read from recordings, for the files target."""
    def blk(control, number, data):
        return bytes([control, number, len(data)]) + data

    mc = mc_header(b"SPIEL")
    basic = basic_header()
    one = blk(0, 0, mc) + blk(8, 1, b"\x11" * 128) + blk(8, 2, b"\x22" * 128) + blk(8, 0xFF, b"\x33" * 9)
    worn = blk(0, 0, mc) + blk(9, 1, b"\x11" * 128) + blk(8, 2, b"\x22" * 128) + blk(8, 0xFF, b"\x33" * 9)
    worn2 = blk(0x10, 0, mc) + blk(8, 1, b"\x11" * 128) + blk(11, 2, b"\x22" * 128)
    two = one + blk(4, 1, basic) + blk(8, 2, b"\x44" * 20) + blk(8, 0, mc)
    late = blk(8, 2, b"\x22" * 128) + blk(8, 0xFF, b"\x33" * 9)
    return {
        "one_file": one,
        "two_recordings": worn + worn2,
        "mc_basic_mc": two,
        "late_start": one + bytes([0x18]) + late[1:],
    }


def write_files_corpus():
    out = os.path.join("tests", "fuzz", "corpus", "files")
    os.makedirs(out, exist_ok=True)
    for name, content in files_seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


def write_piece_corpus():
    out = os.path.join("tests", "fuzz", "corpus", "piece")
    os.makedirs(out, exist_ok=True)
    seeds = {"every-path": b"\x00\xff", "one-path": b"\x31\xff", "cut": b"\x01\x80"}
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


def write_read_corpus(cli):
    """Audio files for the read target: a two-block file after the end of its lead-in."""
    out = os.path.join("tests", "fuzz", "corpus", "read")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "hallo.bin")
        with open(dump, "wb") as f:
            f.write(b"HALLO Z9001")

        def signal(timing, lead_waves, sync_wave):
            """The encoder's WAV file (22050 Hz, 8 bit), its lead-in cut to 200 sync waves."""
            whole = os.path.join(tmp, f"t{timing}.wav")
            cut = os.path.join(tmp, f"t{timing}_cut.wav")
            subprocess.run([cli, "wav", dump, whole, "--timing", str(timing)], check=True)
            subprocess.run(["sox", whole, cut, "trim", f"{(lead_waves - 200) * sync_wave}s"], check=True)
            return cut

        def sox(source, name, *options, effects=()):
            subprocess.run(["sox", source, *options, os.path.join(out, name), *effects], check=True)

        # fastsync: 2048 lead-in waves of 21 samples; Z9001-Turbo (2x): 6000 of 11.
        fast = signal(2, 2048, 21)
        turbo = signal(1, 6000, 11)
        sox(fast, "fastsync_8khz.wav", "-r", "8000")
        sox(turbo, "turbo.wav")
        # FLAC goes through libFLAC's own decoder.
        sox(turbo, "turbo.flac", "-b", "16")
        # The first 0.3 s (sync waves, the start of the header block), 16-bit stereo.
        sox(turbo, "turbo_cut_stereo.aiff", "-b", "16", "-c", "2", effects=("trim", "0", "0.3"))
        sox(turbo, "turbo_inverted_float.wav", "-e", "floating-point", "-b", "32", effects=("trim", "0", "0.3", "vol", "-0.5"))
    with open(os.path.join(out, "wav_header_only"), "wb") as f:
        f.write(b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                + struct.pack("<IIHH", 22050, 22050, 1, 8) + b"data\x00\x00\x00\x00")
    with open(os.path.join(out, "garbage"), "wb") as f:
        f.write(bytes((i * 73 + 41) % 256 for i in range(600)))
    with open(os.path.join(out, "empty"), "wb") as f:
        pass


if __name__ == "__main__":
    main()
    write_files_corpus()
    write_piece_corpus()
    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "cli", "bandlauf-cli")
    if os.access(cli, os.X_OK):
        write_read_corpus(cli)
    else:
        print(f"{cli} fehlt: Keime für read nicht geschrieben", file=sys.stderr)
