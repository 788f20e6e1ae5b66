#!/usr/bin/env bash
# Seed inputs for the spu_stream target: a voice set up and keyed on with its
# blocks uploaded by DMA, reverb with extreme registers, the FIFO in manual mode,
# CD-DA and XA sectors, and time to mix them.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def rec(op, w):
    return struct.pack("<BI", op, w & 0xFFFFFFFF)

def w16(off, v):
    return rec(0, off | (v << 16))

def steps(n):
    return b"".join(rec(5, min(n - k, 32) - 1) for k in range(0, n, 32))

blocks = bytearray()
for b in range(8):
    blocks += bytes([(b % 5) << 4 | b, 0x04 if b == 0 else 0x03 if b == 7 else 0]) + bytes(range(b, b + 14))
voice = (w16(0x1A6, 0x1000 // 8) + w16(0x1AA, 0x20) + rec(3, len(blocks) // 4) + w16(0x000, 0x3FFF) +
         w16(0x002, 0x3FFF) + w16(0x004, 0x3FFF) + w16(0x006, 0x1000 // 8) + w16(0x008, 0x00FF) +
         w16(0x00A, 0x1FC0) + w16(0x180, 0x3FFF) + w16(0x182, 0x3FFF) + w16(0x1AA, 0xC0C1) + w16(0x188, 1))
reverb = b"".join(w16(0x1C0 + 2 * k, 0xFFFF - 37 * k) for k in range(32)) + w16(0x1A2, 0xFFFF) + w16(0x198, 0xFFFF)
fifo = w16(0x1AA, 0x10) + w16(0x1A6, 0xFFFF) + b"".join(w16(0x1A8, i) for i in range(40))
seeds = {
    "voice": voice + steps(200) + rec(4, 64) + steps(50),
    "reverb": voice + reverb + steps(400),
    "fifo": fifo + rec(2, 0x1A8) + rec(1, 0x1A9 | 0x55 << 16) + steps(3),
    "cd": voice + rec(6, 0) + rec(6, 0) + rec(7, 0) + steps(40) + w16(0x19A, 0xFFFF),
}
for name, recs in seeds.items():
    n = len(recs) // 5
    assert n <= 255, name
    with open(f"{out}/{name}", "wb") as f:
        f.write(bytes([n]) + recs + bytes(blocks) + bytes(2352))
PY
