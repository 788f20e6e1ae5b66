#!/usr/bin/env python3
"""Makes the disc of the long-stream guest (spu_cd_stream.c): a data track of
raw Mode 2 sectors holding SYSTEM.CNF and the guest as MAIN.EXE, an XA stream
from sector 200 of 4-bit stereo at 37800 Hz in four channels interleaved sector
by sector, 600 sectors a channel (32 s), then 16 audio sectors of another file
that the guest's filter skips; then an audio track. Every channel and the track
carry a steady tone of their own on each side, whole periods to a sector, so
the music runs on without a seam from sector to sector and from the stream's
end back to its start.

  make_stream_disc.py OUT.cue GUEST.exe
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "demo", "disc"))
import adpcm  # noqa: E402
import make_cd_disc  # noqa: E402

XA_LBA = 200
XA_CHANNELS = 4
XA_PER_CHANNEL = 600
XA_PAD = 16
XA_RATE = 37800
AMPLITUDE = 10000
# (left Hz, right Hz) of each channel: multiples of 18.75 Hz, whole periods in
# a sector's 2016 samples.
XA_TONES = [(375.0, 562.5), (468.75, 656.25), (600.0, 825.0), (750.0, 1031.25)]
CDDA_TONES = (600.0, 900.0)  # whole periods in a CD-DA sector's 588 frames
CDDA_SECTORS = 900  # 12 s
SUB_AUDIO = 0x64  # real time, audio, form 2
CODING_STEREO = 0x01


def tone(hz, n, rate):
    return [round(AMPLITUDE * math.sin(2 * math.pi * hz * i / rate)) for i in range(n)]


def channel_sector(left_hz, right_hz):
    """One sector's sound data; every sector of the channel is the same, the
    encoder's history settled by encoding it once before."""
    n = adpcm.XaEncoder.SAMPLES_PER_SECTOR
    left, right = tone(left_hz, n, XA_RATE), tone(right_hz, n, XA_RATE)
    enc = adpcm.XaEncoder()
    enc.sector_data(left, right)
    return enc.sector_data(left, right)


def xa_sector(lba, file, channel, data):
    sub = bytes([file, channel, SUB_AUDIO, CODING_STEREO]) * 2
    return make_cd_disc.header(lba, 2) + sub + data + bytes(2328 - len(data))


def main():
    out, exe = sys.argv[1], sys.argv[2]
    data = make_cd_disc.file_system(exe, XA_LBA)
    track = bytearray()
    for lba in range(XA_LBA):
        track += make_cd_disc.form1(lba, data[lba * 2048:(lba + 1) * 2048])
    sectors = [channel_sector(l, r) for l, r in XA_TONES]
    lba = XA_LBA
    for _ in range(XA_PER_CHANNEL):
        for ch in range(XA_CHANNELS):
            track += xa_sector(lba, 1, ch, sectors[ch])
            lba += 1
    for _ in range(XA_PAD):
        track += xa_sector(lba, 9, 0, sectors[0])
        lba += 1
    frames = CDDA_SECTORS * 588
    left, right = tone(CDDA_TONES[0], frames, 44100), tone(CDDA_TONES[1], frames, 44100)
    audio = b"".join(struct.pack("<hh", l, r) for l, r in zip(left, right))
    make_cd_disc.write_disc(out, track, audio)


if __name__ == "__main__":
    main()
