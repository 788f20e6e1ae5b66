#!/usr/bin/env bash
# Seed inputs for the gpu_stream target: drawing environments, every primitive
# family (flat, shaded, textured in each depth, rectangles of each size, lines
# and polylines), VRAM fills, copies, uploads and downloads, display settings,
# and the same packets sent by DMA as a linked list (a cycle too) and as blocks.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
IMAGE = 0x10000

def rec(op, w):
    return struct.pack("<BI", op, w & 0xFFFFFFFF)

def gp0(*ws):
    return b"".join(rec(0, w) for w in ws)

def gp1(w):
    return rec(4, w)

env = gp0(0xE1000600 | 0x20F, 0xE2000000, 0xE3000000, 0xE4000000 | (479 << 10) | 639,
          0xE5000000 | (8 << 11) | 16, 0xE6000000)
display = gp1(0x03000000) + gp1(0x05000000 | (16 << 10) | 32) + gp1(0x08000001)

def vxy(x, y):
    return ((y & 0x7FF) << 16) | (x & 0x7FF)

prims = {
    "flat": gp0(0x20FF8040, vxy(10, 10), vxy(200, 30), vxy(50, 220)),
    "shaded_quad": gp0(0x38FF0000, vxy(0, 0), 0x0000FF00, vxy(300, 0), 0x000000FF, vxy(0, 200),
                       0x00FFFFFF, vxy(300, 200)),
    "textured4": gp0(0x2C808080, vxy(5, 5), 0x7FC00000, vxy(100, 5), 0x00000F40, vxy(5, 100),
                     0x00004000, vxy(100, 100), 0x00004040),
    "textured8": gp0(0x24808080, vxy(5, 5), 0x7FC00010, vxy(100, 5), 0x00800F40, vxy(5, 100),
                     0x00004000),
    "textured15": gp0(0x26808080, vxy(-20, -20), 0, vxy(700, 5), 0x01000F40, vxy(5, 600), 0x4000),
    "shaded_textured": gp0(0x3E102030, vxy(1, 1), 0x7FC00000, 0x00405060, vxy(90, 1), 0x00000F20,
                           0x00708090, vxy(1, 90), 0x2000),
    "rects": gp0(0x60FF00FF, vxy(20, 20), (40 << 16) | 60, 0x68FFFFFF, vxy(1, 1), 0x70102030, vxy(2, 2),
                 0x78405060, vxy(3, 3), 0x64808080, vxy(30, 30), 0x7FC01020, (16 << 16) | 16,
                 0x7E808080, vxy(60, 60), 0x7FC00000),
    "lines": gp0(0x40FFFFFF, vxy(0, 0), vxy(639, 479), 0x50FF0000, vxy(10, 0), 0x0000FF00, vxy(10, 300)),
    "polylines": gp0(0x48FFFFFF, vxy(0, 0), vxy(100, 10), vxy(30, 200), 0x55555555,
                     0x58FF0000, vxy(5, 5), 0x0000FF00, vxy(200, 5), 0x000000FF, vxy(5, 200), 0x50005000),
    "vram": gp0(0x02102030, vxy(0, 0), (512 << 16) | 1024, 0x80000000, vxy(0, 0), vxy(500, 300),
                (64 << 16) | 64, 0xA0000000, vxy(1020, 510), (3 << 16) | 5, *range(8), 0xC0000000,
                vxy(1022, 511), (2 << 16) | 4) + rec(5, 8),
    "display24": gp1(0x08000013) + gp1(0x05000000 | 1023) + gp1(0x08000047) + gp1(0x01000000) +
                 gp1(0x04000002),
    "masks": gp0(0xE6000003, 0x02000000, vxy(8, 8), (8 << 16) | 16, 0x60FFFFFF, vxy(0, 0), (20 << 16) | 20),
}

def seed(name, mode, image, records):
    open(f"{out}/{name}", "wb").write(bytes([mode]) + struct.pack("<H", len(image)) + image + records)

for i, (name, body) in enumerate(prims.items()):
    seed(name, 1 | (2 * (i % 4)), b"", env + display + body)

# An ordering table of three nodes, one packet each, and a node pointing back
# at the first: the same packets through DMA channel 2.
def node(next_addr, words, end=False):
    head = (len(words) << 24) | (0x800000 if end else (next_addr & 0x1FFFFC))
    return struct.pack("<I", head) + b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)

packets = [[0x20FF8040, vxy(10, 10), vxy(200, 30), vxy(50, 220)],
           [0x60FF00FF, vxy(20, 20), (40 << 16) | 60],
           [0xE1000600, 0x40FFFFFF, vxy(0, 0), vxy(300, 200)]]
image, addrs, a = b"", [], IMAGE
for p in packets:
    addrs.append(a)
    a += 4 + 4 * len(p)
for i, p in enumerate(packets):
    last = i + 1 == len(addrs)
    image += node(0 if last else addrs[i + 1], p, end=last)
seed("dma_list", 1, image, env + display + rec(6, 0))
cycle = node(IMAGE + 20, packets[0]) + node(IMAGE, packets[1])
seed("dma_cycle", 3, cycle, env + rec(6, 0))
block = b"".join(struct.pack("<I", w) for w in packets[0] + packets[1])
seed("dma_block", 1, block, env + display + rec(7, (7 - 1) << 14 | 1 << 28) +
     gp0(0xC0000000, vxy(0, 0), (4 << 16) | 8) + rec(7, (15 << 14) | (1 << 20) | 0x08000000 | 0x40))
PY
