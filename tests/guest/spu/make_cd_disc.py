#!/usr/bin/env python3
"""Makes the discs of the CD audio guests: a data track of raw Mode 2 sectors
holding SYSTEM.CNF and the guest as MAIN.EXE, with an XA-ADPCM stream from
sector 200 (8-bit mono at 37800 Hz, four channels interleaved sector by sector:
channel 0 a 1 kHz tone, the others a 3 kHz tone), then an audio track with a
2 kHz tone on the left only.

  make_cd_disc.py OUT.cue GUEST.exe
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

XA_LBA = 200
XA_SECTORS = 400
DATA_SECTORS = XA_LBA + XA_SECTORS
XA_TONE = (1000, 12000)      # channel 0: Hz, amplitude
XA_OTHER = (3000, 12000)     # channels 1-3
CDDA_TONE = (2000, 10000)    # left only
CDDA_SECTORS = 300
SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])
CNF = b"BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def header(lba, mode):
    a = lba + 150
    return SYNC + bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), mode])


def form1(lba, user):
    sub = bytes([0, 0, 0x08, 0]) * 2
    return header(lba, 2) + sub + user + bytes(280)


def xa_sector(lba, channel, samples):
    """18 sound groups of four 8-bit units of 28 samples: shift 0, filter 0,
    so each sample is its byte times 256."""
    sub = bytes([1, channel, 0x64, 0x10]) * 2  # file 1; real time, audio, form 2; 8-bit mono 37.8 kHz
    data = bytearray()
    it = iter(samples)
    for _ in range(18):
        units = [[next(it) for _ in range(28)] for _ in range(4)]
        group = bytearray(128)
        for k in range(4):
            group[k] = group[4 + k] = group[8 + k] = group[12 + k] = 0x00
            for j in range(28):
                group[16 + 4 * j + k] = max(-128, min(127, round(units[k][j] / 256))) & 0xFF
        data += group
    return header(lba, 2) + sub + bytes(data) + bytes(2324 - len(data)) + bytes(4)


def tone(hz, amp, start, count, rate):
    return [amp * math.sin(2 * math.pi * hz * (start + i) / rate) for i in range(count)]


def file_system(exe, sectors):
    """SYSTEM.CNF and the guest as MAIN.EXE in an ISO 9660 image of exactly
    `sectors` 2048-byte sectors."""
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        os.makedirs(root)
        open(os.path.join(root, "SYSTEM.CNF"), "wb").write(CNF)
        open(os.path.join(root, "MAIN.EXE"), "wb").write(open(exe, "rb").read())
        iso = os.path.join(tmp, "game.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", iso, root], check=True, stderr=subprocess.DEVNULL)
        data = open(iso, "rb").read()
    if len(data) > sectors * 2048:
        sys.exit("make_cd_disc: the file system is larger than its room")
    return data + bytes(sectors * 2048 - len(data))


def write_disc(out, track, audio):
    """The data track and the audio track beside the cue sheet OUT that names them."""
    folder = os.path.dirname(os.path.abspath(out))
    base = os.path.splitext(os.path.basename(out))[0]
    open(os.path.join(folder, base + ".bin"), "wb").write(track)
    open(os.path.join(folder, base + ".raw"), "wb").write(audio)
    open(out, "w").write('FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                         'FILE "%s.raw" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n' % (base, base))


def main():
    out, exe = sys.argv[1], sys.argv[2]
    data = file_system(exe, XA_LBA)
    track = bytearray()
    for lba in range(XA_LBA):
        track += form1(lba, data[lba * 2048:(lba + 1) * 2048])
    pos = [0, 0, 0, 0]
    for i in range(XA_SECTORS):
        ch = i % 4
        hz, amp = XA_TONE if ch == 0 else XA_OTHER
        track += xa_sector(XA_LBA + i, ch, tone(hz, amp, pos[ch], 2016, 37800))
        pos[ch] += 2016
    assert len(track) == DATA_SECTORS * 2352
    audio = bytearray()
    for i in range(CDDA_SECTORS * 588):
        audio += struct.pack("<hh", round(CDDA_TONE[1] * math.sin(2 * math.pi * CDDA_TONE[0] * i / 44100)), 0)
    write_disc(out, track, audio)


if __name__ == "__main__":
    main()
