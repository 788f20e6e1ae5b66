#!/usr/bin/env bash
# Seed inputs for the mdec_stream target: decodes in each depth through the
# command port and by DMA, table commands, blocks with scale 0, runs past the
# end of a block, padding, streams cut short, control resets in the middle of a
# command, unknown commands, and blocks ended on position 63 as real encoders
# end them.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
END = 0xFE00

def rec(op, w):
    return struct.pack("<BI", op, w & 0xFFFFFFFF)

def block(q, dc, ac=(), end=True):
    h = [(q << 10) | (dc & 0x3FF)] + [(r << 10) | (v & 0x3FF) for r, v in ac]
    return h + [END] if end else h

def words(h):
    if len(h) % 2:
        h = h + [END]
    return [h[i] | h[i + 1] << 16 for i in range(0, len(h), 2)]

mb = words(block(2, 30, [(0, 5), (3, -7)]) + block(2, -20) + block(1, 100, [(1, 50), (62, 1)]) +
           block(0, 40, [(5, 9)]) + [END, END] + block(3, -100, [(63, 1)]) + block(2, 7, [(0, -512), (0, 511)]))
mono = words(block(4, 60, [(0, 12), (1, -3)]) + block(0, -5, [(20, 4), (50, 1)]) + block(1, 511))

def seed(name, image, records):
    open(f"{out}/{name}", "wb").write(struct.pack("<H", len(image)) + image + records)

def port(*ws):
    return b"".join(rec(0, w) for w in ws)

def image(ws):
    return b"".join(struct.pack("<I", w) for w in ws)

for depth, cmd in ((24, 0x30000000), (15, 0x3A000000)):
    seed(f"port{depth}", b"", rec(3, 0x60000000) + port(cmd | len(mb), *mb) + rec(5, 0) + rec(4, 100) +
         rec(5, 0) + rec(4, 200) + rec(5, 0))
for depth, cmd in ((8, 0x28000000), (4, 0x24000000)):
    seed(f"port_mono{depth}", b"", port(cmd | len(mono), *mono) + rec(5, 0) + rec(4, 64) + rec(5, 0))
# By DMA: the command and its stream from the image in one block, the output
# back in 32-word blocks.
stream = [0x30000000 | len(mb)] + mb
seed("dma24", image(stream), rec(3, 0x60000000) + rec(6, (len(stream) - 1) << 14) + rec(5, 0) +
     rec(7, 0x100 | (31 << 14) | (5 << 20)) + rec(5, 0))
stream = [0x28000000 | len(mono)] + mono
seed("dma_mono", image(stream), rec(6, (len(stream) - 1) << 14) + rec(7, 0x200 | (15 << 14) | (2 << 20)) +
     rec(5, 0))
# Blocks as real encoders end them, on position 63 with no end code, padding
# between some: 15-bit, read partly through the port and partly by DMA.
def block63(q, dc, ac=()):
    h = block(q, dc, ac, end=False)
    pos = sum(r + 1 for r, _ in ac)
    return h + [(62 - pos) << 10] if pos < 63 else h

real = words(sum((block63(2, 9 * i - 20, [(0, 5), (2, -3 * i)]) + [END] * (i % 2) for i in range(6)), []))
stream = [0x38000000 | len(real)] + real
seed("real15", image(stream), rec(6, (len(stream) - 1) << 14) + rec(4, 40) + rec(7, 0x300 | (31 << 14) | (3 << 20)) +
     rec(5, 0))
# Tables from the image, then a stream whose count is larger than what follows.
tables = [0x40000001] + [0x10101010] * 32 + [0x60000000] + [0x5A825A82] * 32
seed("tables", image(tables), rec(6, (len(tables) - 1) << 14) + rec(5, 0) + port(0x30000000 | 40, *mb) + rec(5, 0))
# A reset in the middle of a command, unknown commands, a decode of nothing.
seed("control", b"", port(0x60000000, 1, 2) + rec(5, 0) + rec(3, 0x80000000) + rec(5, 0) +
     port(0xE0000000, 0x00000003, 1, 2, 3, 0x20000000) + rec(5, 0) + port(0x38000000 | 3, *mb[:3]) + rec(5, 0))
PY
