#!/usr/bin/env python3
"""Makes the discs the CD-ROM guests run from, with genisoimage and wrap_raw.py.

  make_discs.py OUT_DIR GUEST_DIR

OUT_DIR/read: cd_read.exe as MAIN.EXE and DATA.BIN (ten sectors less 100
bytes), as raw Mode 2 sectors (mode2.cue) and as Mode 1 (mode1.cue), and the
folder itself (root/).

OUT_DIR/commands: cd_commands.exe as MAIN.EXE, AUDIO.XA (eight sectors, the
first six XA audio of file 1 on channels 1 and 2 in turn) and DATA.BIN, in a
data track padded to 600 sectors; then two audio tracks of tones, 150 and 40
sectors (game.cue).
"""
import math
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WRAP = os.path.join(HERE, "..", "..", "common", "wrap_raw.py")
COMMANDS_DATA_TRACK = 600
CNF = b"BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"


def pattern(n, seed):
    out = bytearray(n)
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def tone(sectors, hz, amplitude):
    frames = []
    for i in range(sectors * 588):
        v = int(round(amplitude * math.sin(2 * math.pi * hz * i / 44100.0)))
        frames.append(struct.pack("<hh", v, v))
    return b"".join(frames)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_root(dir, exe, files):
    root = os.path.join(dir, "root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    write(os.path.join(root, "SYSTEM.CNF"), CNF)
    shutil.copyfile(exe, os.path.join(root, "MAIN.EXE"))
    for name, data in files:
        write(os.path.join(root, name), data)
    return root


def iso(root, out):
    subprocess.run(["genisoimage", "-quiet", "-o", out, root], check=True, stderr=subprocess.DEVNULL)


def wrap(iso_path, out, *options):
    subprocess.run([sys.executable, WRAP, *options, iso_path, out], check=True)


def root_file(iso_path, name):
    """First sector of a file in the image's root folder."""
    data = open(iso_path, "rb").read()
    pvd = data[16 * 2048:17 * 2048]
    root, size = struct.unpack_from("<I", pvd, 158)[0], struct.unpack_from("<I", pvd, 166)[0]
    want = (name + ";1").encode()
    for s in range((size + 2047) // 2048):
        d = data[(root + s) * 2048:(root + s + 1) * 2048]
        off = 0
        while off < 2048 and d[off]:
            if d[off + 33:off + 33 + d[off + 32]] == want:
                return struct.unpack_from("<I", d, off + 2)[0]
            off += d[off]
    sys.exit("make_discs: no %s in %s" % (name, iso_path))


def cue(tracks):
    text = ""
    for n, (name, kind) in enumerate(tracks, 1):
        text += 'FILE "%s" BINARY\n  TRACK %02d %s\n    INDEX 01 00:00:00\n' % (name, n, kind)
    return text.encode()


def main():
    out, guests = sys.argv[1], sys.argv[2]

    read = os.path.join(out, "read")
    os.makedirs(read, exist_ok=True)
    root = make_root(read, os.path.join(guests, "cd_read.exe"), [("DATA.BIN", pattern(10 * 2048 - 100, 21))])
    iso(root, os.path.join(read, "game.iso"))
    wrap(os.path.join(read, "game.iso"), os.path.join(read, "mode2.bin"))
    wrap(os.path.join(read, "game.iso"), os.path.join(read, "mode1.bin"), "--mode1")
    write(os.path.join(read, "mode2.cue"), cue([("mode2.bin", "MODE2/2352")]))
    write(os.path.join(read, "mode1.cue"), cue([("mode1.bin", "MODE1/2352")]))

    commands = os.path.join(out, "commands")
    os.makedirs(commands, exist_ok=True)
    root = make_root(commands, os.path.join(guests, "cd_commands.exe"),
                     [("AUDIO.XA", pattern(8 * 2048, 22)), ("DATA.BIN", pattern(2048, 23))])
    image = os.path.join(commands, "game.iso")
    iso(root, image)
    if os.path.getsize(image) > COMMANDS_DATA_TRACK * 2048:
        sys.exit("make_discs: %s is larger than its track" % image)
    os.truncate(image, COMMANDS_DATA_TRACK * 2048)
    xa = root_file(image, "AUDIO.XA")
    runs = []
    for i in range(6):
        runs += ["--form2", "%d:1:1:%d" % (xa + i, 1 + i % 2)]
    wrap(image, os.path.join(commands, "game.bin"), *runs)
    write(os.path.join(commands, "tone.raw"), tone(150, 441, 12000))
    write(os.path.join(commands, "tail.raw"), tone(40, 882, 6000))
    write(os.path.join(commands, "game.cue"),
          cue([("game.bin", "MODE2/2352"), ("tone.raw", "AUDIO"), ("tail.raw", "AUDIO")]))


if __name__ == "__main__":
    main()
